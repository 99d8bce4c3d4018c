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
            << file << " is stale: its line that begins \"" << start << "\" should say \"" << phrase
            << "\", as this run found; it reads:\n  " << found.front() << "\nEdit " << file << " to match.";
    }
}

std::string Thousands(std::size_t count)
{
    std::string digits = std::to_string(count);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}
