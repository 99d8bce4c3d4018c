#include "tests/support/docs_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{

std::string PathOf(const std::string& file)
{
    return std::string(MTE_SOURCE_DIR) + "/" + file;
}

std::string Contents(const std::string& file)
{
    std::ifstream in(PathOf(file), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

void ExpectPictureCurrent(const std::string& file, const std::string& drawn)
{
    if (std::getenv("MTE_DRAW_TRACES") != nullptr)
    {
        std::ofstream(PathOf(file), std::ios::binary) << drawn;
        std::printf("drew %s\n", PathOf(file).c_str());
        return;
    }
    const std::string committed = Contents(file);
    EXPECT_TRUE(committed == drawn) << file << (committed.empty() ? " is missing" : " is not what the test draws now")
                                    << ": run scripts/draw-traces and commit the pictures";
}

void ExpectDocsSay(const std::string& file, const std::string& start, const std::vector<std::string>& phrases)
{
    std::istringstream lines(Contents(file));
    std::string line;
    std::vector<std::string> found;
    while (std::getline(lines, line))
    {
        if (line.compare(0, start.size(), start) == 0)
            found.push_back(line);
    }
    if (found.size() != 1)
    {
        ADD_FAILURE() << file << " should have one line that begins \"" << start << "\", with the figures of this test; it has "
                      << found.size();
        return;
    }
    for (const std::string& phrase : phrases)
    {
        EXPECT_NE(found.front().find(phrase), std::string::npos)
            << file << " no longer says what this run found: its line that begins \"" << start
            << "\" should say \"" << phrase << "\"; it reads:\n  " << found.front()
            << "\nThe search came to another figure than before. Find why first: a change of the program, of the "
               "stand-in's model (a scheduling point, what an operation touches) or of the search. Only a cause "
               "that is meant (and tested by more than this figure) is a reason to edit "
            << file << "; a figure that moved by mistake is a fault to mend.";
    }
}

namespace
{

std::string Trimmed(const std::string& line)
{
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(' ') + 1 - first);
}

// A step of the docs' trace without the note the docs put after it: "   (its tag: 1)".
std::string WithoutNote(const std::string& line)
{
    const std::size_t note = line.find("   (");
    return Trimmed(note == std::string::npos ? line : line.substr(0, note));
}

} // namespace

void ExpectDocsTraceIs(const std::string& file, const std::string& marker, const std::string& trace)
{
    std::vector<std::string> lines;
    {
        std::istringstream in(Contents(file));
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    std::size_t at = 0;
    while (at < lines.size() && lines[at].find(marker) == std::string::npos)
        ++at;
    if (at == lines.size())
    {
        ADD_FAILURE() << file << " has no line with \"" << marker << "\", below which its trace should stand";
        return;
    }
    // The indented block nearest above the marker.
    std::size_t end = at;
    while (end > 0 && lines[end - 1].compare(0, 4, "    ") != 0)
        --end;
    std::size_t begin = end;
    while (begin > 0 && lines[begin - 1].compare(0, 4, "    ") == 0)
        --begin;
    if (begin == end)
    {
        ADD_FAILURE() << file << " has no trace above its line with \"" << marker << "\"";
        return;
    }
    std::vector<std::string> printed;
    {
        std::istringstream in(trace);
        std::string line;
        while (std::getline(in, line))
            printed.push_back(Trimmed(line));
    }
    std::size_t next = 0;
    for (std::size_t i = begin; i < end; ++i)
    {
        const std::string step = WithoutNote(lines[i]);
        if (step.empty() || step.compare(0, 3, "...") == 0)
            continue;
        while (next < printed.size() && printed[next] != step)
            ++next;
        if (next == printed.size())
        {
            ADD_FAILURE() << file << " no longer shows the explorer's trace: its trace above \"" << marker
                          << "\" has the step\n  " << step << "\n(line " << i + 1
                          << ") where the explorer's trace has none, or not in this order. The explorer's trace:\n"
                          << trace << "Find why the explorer's trace changed before editing " << file
                          << ": a schedule that moved by mistake is a fault to mend.";
            return;
        }
        ++next;
    }
}

std::vector<std::string> DocsLinesStartingWith(const std::string& file, const std::string& start)
{
    std::istringstream lines(Contents(file));
    std::vector<std::string> found;
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.compare(0, start.size(), start) == 0)
            found.push_back(line);
    }
    return found;
}

std::string Thousands(std::size_t count)
{
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}
