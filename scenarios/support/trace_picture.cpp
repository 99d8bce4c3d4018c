#include "scenarios/support/trace_picture.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace
{

// Measures in pixels. DejaVu Sans Mono advances 0.602 of its size a character.
constexpr int kFontSize = 13;
constexpr double kCharWidth = 0.602 * kFontSize;
constexpr int kTitleSize = 16;
constexpr double kTitleCharWidth = 0.602 * kTitleSize;
constexpr int kSmallSize = 12;
constexpr double kSmallCharWidth = 0.602 * kSmallSize;
constexpr int kMargin = 16;
constexpr int kLineHeight = 18;
constexpr int kRowHeight = 20;
constexpr int kPreemptionHeight = 26;
constexpr int kLaneWidth = 18;
constexpr int kCounterWidth = 76;

using svg::kFont;
using svg::LaneColour;
const char kStress[] = "#c0392b";
const char kInk[] = "#222222";
const char kFaint[] = "#999999";


// One piece of a legend line: text in one colour, or a sample mark drawn before it.
struct Run
{
    std::string text;
    const char* colour = kInk;
    bool bold = false;
    enum class Mark
    {
        None,
        Dot,
        Dash
    } mark = Mark::None;
    const char* markColour = kInk;
};

double RunWidth(const Run& run)
{
    return (run.mark == Run::Mark::None ? 0 : run.mark == Run::Mark::Dot ? 14 : 34) + run.text.size() * kCharWidth;
}

double LineWidth(const std::vector<Run>& line)
{
    double width = 0;
    for (const Run& run : line)
        width += RunWidth(run);
    return width;
}

std::string LeftOut(std::size_t count, const char* where)
{
    return "... " + std::to_string(count) + (count == 1 ? " step " : " steps ") + where;
}

} // namespace

namespace svg
{

const char* const kFont = "DejaVu Sans Mono, Menlo, Consolas, monospace";

const char* LaneColour(int lane)
{
    static const char* const colours[] = {"#3a6ea5", "#2e8b57", "#b5651d", "#6a5acd", "#8b3a62"};
    return colours[static_cast<std::size_t>(lane) % (sizeof colours / sizeof colours[0])];
}

std::string Escape(const std::string& text)
{
    std::string out;
    for (const char c : text)
    {
        switch (c)
        {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result = text;
    if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0)
        result.resize(result.size() - 2);
    return result;
}

std::vector<std::string> Wrap(const std::string& text, std::size_t columns)
{
    std::vector<std::string> lines;
    std::istringstream words(text);
    std::string word;
    std::string line;
    while (words >> word)
    {
        if (!line.empty() && line.size() + 1 + word.size() > columns)
        {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

} // namespace svg

std::string DrawSvg(const TracePicture& picture)
{
    using svg::Escape;
    using svg::Number;

    const std::string before =
        LeftOut(picture.leftOutBefore, "of set-up left out (the scenario starts its threads)");
    const std::string after =
        LeftOut(picture.leftOutAfter, "of tear-down left out (the replay command prints every step)");

    // The legend, line by line.
    std::vector<std::vector<Run>> legend;
    {
        std::vector<Run> threads = {{"Threads: ", kInk, true}};
        for (std::size_t lane = 0; lane < picture.lanes.size(); ++lane)
            threads.push_back({picture.lanes[lane] + "  ", LaneColour(static_cast<int>(lane)), true, Run::Mark::Dot,
                               LaneColour(static_cast<int>(lane))});
        legend.push_back(threads);
        legend.push_back({{"g_counter after each step:", kInk, true},
                          {" 10", kInk, true},
                          {" the step read or changed it,"},
                          {" 10", kFaint},
                          {" it did not;"}});
        legend.push_back({{"red", kStress, true}, {": away from where it rests (10)"}});
        legend.push_back({{"a preemption: a switch away from a thread that could have gone on", kInk, false,
                           Run::Mark::Dash, kStress}});
        if (std::any_of(picture.steps.begin(), picture.steps.end(), [](const PictureStep& step) { return step.stressed; }))
            legend.push_back({{"a step in red:", kStress, true}, {" a report other than 10, or one tallied as unequal"}});
    }

    // As wide as the longest line needs, the steps' above all.
    const double textLeft = kMargin + picture.lanes.size() * kLaneWidth + 10;
    double textWidth = std::max(before.size(), after.size()) * kCharWidth;
    for (const PictureStep& step : picture.steps)
    {
        const auto lane = static_cast<std::size_t>(step.lane);
        const std::string name = lane < picture.lanes.size() ? picture.lanes[lane] : std::string();
        textWidth = std::max(textWidth, (name.size() + 2 + step.text.size()) * kCharWidth);
        textWidth = std::max(textWidth, step.preemption.size() * kSmallCharWidth - kCounterWidth);
    }
    double width = textLeft + textWidth + 16 + kCounterWidth + kMargin;
    for (const auto& line : legend)
        width = std::max(width, 2 * kMargin + LineWidth(line));
    const std::vector<std::string> titleLines =
        svg::Wrap(picture.title, static_cast<std::size_t>((width - 2 * kMargin) / kTitleCharWidth));
    const std::vector<std::string> subtitleLines =
        svg::Wrap(picture.subtitle, static_cast<std::size_t>((width - 2 * kMargin) / kCharWidth));

    // Heights, top to bottom.
    double y = kMargin;
    std::ostringstream body;
    for (const std::string& line : titleLines)
    {
        y += kTitleSize + 4;
        body << "<text x=\"" << kMargin << "\" y=\"" << Number(y) << "\" font-size=\"" << kTitleSize
             << "\" font-weight=\"bold\">" << Escape(line) << "</text>\n";
    }
    y += 4;
    for (const std::string& line : subtitleLines)
    {
        y += kLineHeight;
        body << "<text x=\"" << kMargin << "\" y=\"" << Number(y) << "\" fill=\"#555555\">" << Escape(line)
             << "</text>\n";
    }
    y += 8;
    const double legendTop = y;
    y += 6;
    for (const auto& line : legend)
    {
        y += kLineHeight;
        double x = kMargin + 8;
        for (const Run& run : line)
        {
            if (run.mark == Run::Mark::Dot)
            {
                body << "<circle cx=\"" << Number(x + 5) << "\" cy=\"" << Number(y - 4) << "\" r=\"4.5\" fill=\""
                     << run.markColour << "\"/>\n";
                x += 14;
            }
            else if (run.mark == Run::Mark::Dash)
            {
                body << "<line x1=\"" << Number(x) << "\" y1=\"" << Number(y - 4) << "\" x2=\"" << Number(x + 28)
                     << "\" y2=\"" << Number(y - 4) << "\" stroke=\"" << run.markColour
                     << "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n";
                x += 34;
            }
            body << "<text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" xml:space=\"preserve\" fill=\""
                 << run.colour << "\"" << (run.bold ? " font-weight=\"bold\"" : "") << '>' << Escape(run.text)
                 << "</text>\n";
            x += run.text.size() * kCharWidth;
        }
    }
    y += 10;
    body << "<rect x=\"" << kMargin << "\" y=\"" << Number(legendTop) << "\" width=\"" << Number(width - 2 * kMargin)
         << "\" height=\"" << Number(y - legendTop) << "\" rx=\"4\" fill=\"none\" stroke=\"#cccccc\"/>\n";

    // Column heads.
    const double counterLeft = width - kMargin - kCounterWidth;
    y += 24;
    body << "<text x=\"" << Number(textLeft) << "\" y=\"" << Number(y) << "\" font-weight=\"bold\">"
         << "each step in its thread's lane, time running down</text>\n"
         << "<text x=\"" << Number(counterLeft + kCounterWidth / 2.0) << "\" y=\"" << Number(y)
         << "\" text-anchor=\"middle\" font-weight=\"bold\">g_counter</text>\n";
    y += 8;
    body << "<line x1=\"" << kMargin << "\" y1=\"" << Number(y) << "\" x2=\"" << Number(width - kMargin) << "\" y2=\""
         << Number(y) << "\" stroke=\"#888888\"/>\n";
    const double bodyTop = y + 2;

    // Rows: the left-out set-up, the steps (a preemption takes a band above its step), the
    // left-out tear-down.
    std::ostringstream rows;
    std::size_t row = 0;
    const auto shade = [&](double top) {
        if (row++ % 2 == 1)
            rows << "<rect x=\"" << kMargin << "\" y=\"" << Number(top) << "\" width=\"" << Number(width - 2 * kMargin)
                 << "\" height=\"" << kRowHeight << "\" fill=\"#f3f3f3\"/>\n";
    };
    const auto leftOut = [&](const std::string& text) {
        shade(y);
        rows << "<text x=\"" << Number(textLeft) << "\" y=\"" << Number(y + 14) << "\" fill=\"#777777\" font-style=\"italic\">"
             << Escape(text) << "</text>\n";
        y += kRowHeight;
    };
    y = bodyTop + 4;
    if (picture.leftOutBefore > 0)
        leftOut(before);
    std::ostringstream marks;
    for (const PictureStep& step : picture.steps)
    {
        if (!step.preemption.empty())
        {
            const double line = y + kPreemptionHeight - 5;
            marks << "<line x1=\"" << kMargin << "\" y1=\"" << Number(line) << "\" x2=\"" << Number(width - kMargin)
                  << "\" y2=\"" << Number(line) << "\" stroke=\"" << kStress
                  << "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n"
                  << "<text x=\"" << Number(width - kMargin) << "\" y=\"" << Number(line - 6)
                  << "\" text-anchor=\"end\" fill=\"" << kStress << "\" font-size=\"" << kSmallSize << "\">"
                  << Escape(step.preemption) << "</text>\n";
            y += kPreemptionHeight;
        }
        shade(y);
        const auto lane = static_cast<std::size_t>(step.lane);
        const char* colour = LaneColour(step.lane);
        const std::string name = lane < picture.lanes.size() ? picture.lanes[lane] : std::string();
        const double baseline = y + 14;
        marks << "<circle cx=\"" << Number(kMargin + lane * kLaneWidth + kLaneWidth / 2.0) << "\" cy=\""
              << Number(y + kRowHeight / 2.0) << "\" r=\"4.5\" fill=\"" << (step.stressed ? kStress : colour)
              << "\"/>\n"
              << "<text x=\"" << Number(textLeft) << "\" y=\"" << Number(baseline) << "\" xml:space=\"preserve\">"
              << "<tspan fill=\"" << colour << "\" font-weight=\"bold\">" << Escape(name) << ":</tspan> <tspan"
              << (step.stressed ? std::string(" fill=\"") + kStress + "\" font-weight=\"bold\"" : std::string(" fill=\"") + kInk + "\"")
              << '>' << Escape(step.text) << "</tspan></text>\n";

        const bool away = step.counter != picture.restingCounter;
        marks << "<text x=\"" << Number(counterLeft + kCounterWidth / 2.0) << "\" y=\"" << Number(baseline)
              << "\" text-anchor=\"middle\"" << (step.touchesCounter ? " font-weight=\"bold\"" : "") << " fill=\""
              << (away ? kStress : step.touchesCounter ? kInk : kFaint) << "\">" << step.counter << "</text>\n";
        y += kRowHeight;
    }
    if (picture.leftOutAfter > 0)
        leftOut(after);
    const double bodyBottom = y;
    const double height = bodyBottom + kMargin;

    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(width) << "\" height=\"" << Number(height)
        << "\" viewBox=\"0 0 " << Number(width) << ' ' << Number(height) << "\" font-family=\"" << kFont
        << "\" font-size=\"" << kFontSize << "\" fill=\"" << kInk << "\">\n"
        << "<title>" << Escape(picture.title) << "</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << rows.str();
    for (std::size_t lane = 0; lane < picture.lanes.size(); ++lane)
    {
        const double centre = kMargin + lane * kLaneWidth + kLaneWidth / 2.0;
        out << "<line x1=\"" << Number(centre) << "\" y1=\"" << Number(bodyTop) << "\" x2=\"" << Number(centre)
            << "\" y2=\"" << Number(bodyBottom) << "\" stroke=\"" << LaneColour(static_cast<int>(lane))
            << "\" stroke-opacity=\"0.4\" stroke-width=\"2\"/>\n";
    }
    out << body.str() << marks.str() << "</svg>\n";
    return out.str();
}
