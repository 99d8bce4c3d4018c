// The docs' copies of what the tests draw and print: a picture committed under docs/, and the
// counts that README.md and the pages of docs/ quote from a test's output. A stale copy fails
// the test that made the figure, saying what to change, so that the docs cannot drift from the
// code unseen. Host builds only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// `file` is relative to the source tree ("docs/structure.svg"). With MTE_DRAW_TRACES set
// (scripts/draw-traces) the picture is written there instead of compared.
void ExpectPictureCurrent(const std::string& file, const std::string& drawn);

// The one line of `file` ("README.md", "docs/explorer.md") that begins with `start` must contain
// each of `phrases`, as this run of the test has them.
void ExpectDocsSay(const std::string& file, const std::string& start, const std::vector<std::string>& phrases);

// The printed trace that `file` shows last before its line that contains `marker` (an indented
// block, cut by the docs to the steps that matter) must be the explorer's `trace`, cut: each of
// its steps, without the docs' own notes in parentheses at the end of a line, comes in `trace`,
// in the same order. Lines that begin "..." stand for steps left out.
void ExpectDocsTraceIs(const std::string& file, const std::string& marker, const std::string& trace);

// Every line of `file` that begins with `start`.
std::vector<std::string> DocsLinesStartingWith(const std::string& file, const std::string& start);

// A count as the docs write it: 1,390.
std::string Thousands(std::size_t count);
