// A schedule drawn for a reader: one narrow lane per thread, time running down, each step in the
// lane and colour of the thread that made it, the counter beside it, the preemptions marked, and a
// legend, so that the picture reads on its own. It is laid out to fit a README column (about
// 800 px) with its text at 13 px. The picture is an SVG document, the same bytes for the same trace.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct PictureStep
{
    int lane = 0;
    std::string text;
    // The counter after the step, and whether the step changed or read it.
    long long counter = 0;
    bool touchesCounter = false;
    // A preemption falls just before this step: the text says who was stopped for whom.
    std::string preemption;
    // A step the reader must not miss (a report other than 10, say).
    bool stressed = false;
};

struct TracePicture
{
    std::string title;
    std::string subtitle;
    std::vector<std::string> lanes;
    std::vector<PictureStep> steps;
    // Steps of the replay left out before the first step drawn (the scenario's set-up) and after
    // the last (its tear-down), as the printed traces of the README cut them.
    std::size_t leftOutBefore = 0;
    std::size_t leftOutAfter = 0;
    // What the counter rests at: other values stand out.
    long long restingCounter = 10;
};

std::string DrawSvg(const TracePicture& picture);

// Pieces of the pictures that other drawings of the docs share.
namespace svg
{

// Text made safe for an SVG document.
std::string Escape(const std::string& text);
// A length for an SVG attribute: one decimal at most.
std::string Number(double value);
// Words put on lines of at most `columns` characters.
std::vector<std::string> Wrap(const std::string& text, std::size_t columns);
// The font of every picture, and a thread's colour: 0 the UI, 1 the increment worker, 2 the
// decrement worker (then any further thread).
extern const char* const kFont;
const char* LaneColour(int lane);

} // namespace svg
