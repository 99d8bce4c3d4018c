/*
 * Draws a recorded schedule as an SVG string: a lane for each thread, a row for each step from top
 * to bottom, and the counter's value in a column on the right. DrawSvg measures first, taking lane
 * widths from the texts and the height from the steps, because the svg element states its size
 * before any content. It then fixes the top of each row, and the drawing loops look rows up by the
 * step's index. Shading and lane lines are written before the steps so that they lie beneath them.
 */
#include "tests/support/trace_picture.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace
{

// Measures in pixels, for a 12 px monospaced font.
constexpr double kCharWidth = 7.3;
constexpr int kMargin = 24;
constexpr int kTitleHeight = 56;
constexpr int kHeaderHeight = 34;
constexpr int kRowHeight = 22;
// Added to kRowHeight, not used in its place: a step with a preemption takes 24 + 22 = 46 pixels.
constexpr int kPreemptionHeight = 24;
constexpr int kLanePadding = 16;
constexpr int kMinLaneWidth = 170;
constexpr int kCounterWidth = 110;

const char kFont[] = "DejaVu Sans Mono, Menlo, Consolas, monospace";
const char* const kLaneColours[] = {"#3a6ea5", "#2e8b57", "#b5651d", "#6a5acd", "#8b3a62"};
// Marks three things alike: a preemption, a stressed step, and a counter away from its resting
// value.
const char kStress[] = "#c0392b";

// Works in one pass over the input, so the ampersands it writes are not escaped again:
// "&g_counter" becomes "&amp;g_counter". Bytes of multi-byte characters pass through unchanged.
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

// Rounds to one decimal and drops a final ".0", so 24 gives "24" and 187.25 or so keeps a single
// decimal.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string result = text;
    if (result.size() > 2 && result.compare(result.size() - 2, 2, ".0") == 0)
        result.resize(result.size() - 2);
    return result;
}

const char* LaneColour(int lane)
{
    // The colours repeat after the last, so lane 5 looks like lane 0. A negative lane becomes a
    // large unsigned value, and the remainder still falls inside the table.
    return kLaneColours[static_cast<std::size_t>(lane) % (sizeof kLaneColours / sizeof kLaneColours[0])];
}

} // namespace

std::string DrawSvg(const TracePicture& picture)
{
    // Each lane as wide as its longest text.
    std::vector<double> widths(picture.lanes.size(), kMinLaneWidth);
    // A head of 20 characters needs 20 * 7.3 + 32 = 178 pixels, more than the minimum of 170.
    // Length is counted in bytes, so a multi-byte character reserves more room than it takes.
    for (std::size_t lane = 0; lane < picture.lanes.size(); ++lane)
        widths[lane] = std::max(widths[lane], picture.lanes[lane].size() * kCharWidth + 2 * kLanePadding);
    for (const PictureStep& step : picture.steps)
    {
        const auto lane = static_cast<std::size_t>(step.lane);
        // A step whose lane is not in the picture widens nothing; a negative one fails this test
        // too, being huge once cast. The extra 10 is the text's offset from its dot.
        if (lane < widths.size())
            widths[lane] = std::max(widths[lane], step.text.size() * kCharWidth + 2 * kLanePadding + 10);
    }
    std::vector<double> lefts(widths.size(), kMargin);
    // Lanes touch: widths of 170 and 200 start at 24 and 194 and end at 394.
    for (std::size_t lane = 1; lane < widths.size(); ++lane)
        lefts[lane] = lefts[lane - 1] + widths[lane - 1];
    // Without lanes there is no last element to ask, so the counter's column then starts from the
    // margin.
    const double lanesRight = widths.empty() ? kMargin : lefts.back() + widths.back();
    const double counterLeft = lanesRight + 8;
    const double width = counterLeft + kCounterWidth + kMargin;

    // This sum has to match the row positions worked out below. The rows start at 24 + 56 + 34 + 8
    // = 122; a plain step and a preempted one add 22 and 46, and the bottom margin makes 214.
    double height = kMargin + kTitleHeight + kHeaderHeight + 8;
    for (const PictureStep& step : picture.steps)
        height += kRowHeight + (step.preemption.empty() ? 0 : kPreemptionHeight);
    height += kMargin;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << Number(width) << "\" height=\"" << Number(height)
        << "\" viewBox=\"0 0 " << Number(width) << ' ' << Number(height) << "\" font-family=\"" << kFont
        << "\" font-size=\"12\">\n"
        << "<title>" << Escape(picture.title) << "</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << "<text x=\"" << kMargin << "\" y=\"" << kMargin + 16 << "\" font-size=\"16\" font-weight=\"bold\">"
        << Escape(picture.title) << "</text>\n";
    if (!picture.subtitle.empty())
        svg << "<text x=\"" << kMargin << "\" y=\"" << kMargin + 38 << "\" fill=\"#555555\">"
            << Escape(picture.subtitle) << "</text>\n";

    // Where each row goes: a preemption takes a band of its own above its step.
    const double headTop = kMargin + kTitleHeight;
    const double bodyTop = headTop + kHeaderHeight + 8;
    const double bodyBottom = height - kMargin;
    std::vector<double> rows;
    double y = bodyTop;
    for (const PictureStep& step : picture.steps)
    {
        if (!step.preemption.empty())
            y += kPreemptionHeight;
        // Stored after the band is skipped, so it is the top of the step itself. If the second of
        // two steps is preempted, the tops are 122 and 144 + 24 = 168. One entry is added per
        // step, which lets the loops below share an index.
        rows.push_back(y);
        y += kRowHeight;
    }

    // Underneath everything: every other row shaded, so that a step reads across to its counter.
    for (std::size_t i = 1; i < rows.size(); i += 2)
        svg << "<rect x=\"" << kMargin << "\" y=\"" << Number(rows[i]) << "\" width=\""
            << Number(counterLeft + kCounterWidth - kMargin) << "\" height=\"" << kRowHeight << "\" fill=\"#f3f3f3\"/>\n";

    // Lane heads and lane lines, and the counter's column.
    for (std::size_t lane = 0; lane < picture.lanes.size(); ++lane)
    {
        const char* colour = LaneColour(static_cast<int>(lane));
        const double centre = lefts[lane] + widths[lane] / 2;
        svg << "<rect x=\"" << Number(lefts[lane] + 4) << "\" y=\"" << Number(headTop) << "\" width=\""
            << Number(widths[lane] - 8) << "\" height=\"" << kHeaderHeight - 6 << "\" rx=\"5\" fill=\"" << colour
            << "\"/>\n"
            << "<text x=\"" << Number(centre) << "\" y=\"" << Number(headTop + 19)
            << "\" text-anchor=\"middle\" fill=\"#ffffff\" font-weight=\"bold\">" << Escape(picture.lanes[lane])
            << "</text>\n"
            << "<line x1=\"" << Number(lefts[lane] + kLanePadding) << "\" y1=\"" << Number(bodyTop) << "\" x2=\""
            << Number(lefts[lane] + kLanePadding) << "\" y2=\"" << Number(bodyBottom) << "\" stroke=\"" << colour
            << "\" stroke-opacity=\"0.35\" stroke-width=\"2\"/>\n";
    }
    svg << "<rect x=\"" << Number(counterLeft) << "\" y=\"" << Number(headTop) << "\" width=\"" << kCounterWidth
        << "\" height=\"" << kHeaderHeight - 6 << "\" rx=\"5\" fill=\"#444444\"/>\n"
        << "<text x=\"" << Number(counterLeft + kCounterWidth / 2.0) << "\" y=\"" << Number(headTop + 19)
        << "\" text-anchor=\"middle\" fill=\"#ffffff\" font-weight=\"bold\">g_counter</text>\n";

    for (std::size_t i = 0; i < picture.steps.size(); ++i)
    {
        const PictureStep& step = picture.steps[i];
        const double top = rows[i];
        if (!step.preemption.empty())
        {
            // The dashed line lies 10 pixels above the row, inside the band, with the label's
            // baseline 4 pixels higher. The label ends just before the counter's column, and its
            // white outline is painted under the letters to keep them readable across the lane
            // lines.
            const double line = top - kPreemptionHeight / 2.0 + 2;
            svg << "<line x1=\"" << kMargin << "\" y1=\"" << Number(line) << "\" x2=\"" << Number(counterLeft + kCounterWidth)
                << "\" y2=\"" << Number(line) << "\" stroke=\"" << kStress
                << "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"/>\n"
                << "<text x=\"" << Number(counterLeft - 6) << "\" y=\"" << Number(line - 4)
                << "\" text-anchor=\"end\" fill=\"" << kStress << "\" font-size=\"11\" stroke=\"#ffffff\" stroke-width=\"4\""
                << " paint-order=\"stroke\">" << Escape(step.preemption) << "</text>\n";
        }
        const auto lane = static_cast<std::size_t>(step.lane);
        // A step with an unknown lane is still drawn, at the left margin.
        const double left = lane < lefts.size() ? lefts[lane] : kMargin;
        const char* colour = LaneColour(step.lane);
        const double baseline = top + 15;
        // Centred on the same x as the lane's line, so the dots sit on it.
        svg << "<circle cx=\"" << Number(left + kLanePadding) << "\" cy=\"" << Number(top + kRowHeight / 2.0)
            << "\" r=\"4\" fill=\"" << (step.stressed ? kStress : colour) << "\"/>\n"
            << "<text x=\"" << Number(left + kLanePadding + 10) << "\" y=\"" << Number(baseline) << "\"";
        if (step.stressed)
            svg << " fill=\"" << kStress << "\" font-weight=\"bold\"";
        svg << '>' << Escape(step.text) << "</text>\n";

        const bool away = step.counter != picture.restingCounter;
        svg << "<text x=\"" << Number(counterLeft + kCounterWidth / 2.0) << "\" y=\"" << Number(baseline)
            << "\" text-anchor=\"middle\"";
        if (step.touchesCounter)
            svg << " font-weight=\"bold\"";
        // Being away from rest wins over being touched. With a resting value of 10, an 11 is red
        // on every row until the counter returns; a 10 is dark on a step that touches it and pale
        // on one that merely carries it along.
        svg << " fill=\"" << (away ? kStress : step.touchesCounter ? "#222222" : "#aaaaaa") << "\">" << step.counter
            << "</text>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}
