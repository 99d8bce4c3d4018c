/*
 * Builds, as one SVG string, a fixed diagram of how two workers, a UI thread and their shared
 * state interact. DrawStructureSvg lays the picture out from top to bottom, with y as a running
 * cursor: each box returns its height, and the next element is placed from that. The elements
 * collect in a Drawing, whose stream is wrapped in the svg header at the end, because the total
 * height is not known sooner. Later elements paint over earlier ones, so the order of the calls
 * matters as well as the coordinates.
 */
#include "tests/support/structure_picture.h"

#include <sstream>
#include <vector>

#include "scenarios/support/trace_picture.h"

namespace
{

using svg::Escape;
using svg::Number;

constexpr int kWidth = 780;
constexpr int kMargin = 16;
// Distance in pixels between the baselines of neighbouring lines. Box, its shading and the click
// line's height all count in it, so they move together when it changes.
constexpr int kLine = 17;
// The line of the UI thread's box where a click writes the mode (counted from 1).
constexpr int kClickLine = 7;
using svg::kFont;
// The lanes' colours of the pictures of schedules: UI, increment worker, decrement worker.
const char* const kUi = svg::LaneColour(0);
const char* const kIncrement = svg::LaneColour(1);
const char* const kDecrement = svg::LaneColour(2);
// Also fills the head-data marker, so a solid arrow has a grey head whatever the colour of its
// line.
const char kShared[] = "#555555";
const char kMutex[] = "#fbe3d6";
// Posts go to the UI thread, in its colour.
const char* const kPost = kUi;

// Collects SVG elements in drawing order, without the enclosing svg element. Both arrow heads are
// referred to by id here and defined by DrawStructureSvg, so the fragment does not stand alone.
class Drawing
{
public:
    // y is the baseline of the text, not its top. Spaces are preserved because some box lines are
    // indented with them. The anchor is written unless it begins with 's', since "start" is SVG's
    // default. The text is escaped, but colour and anchor go in as they are and must be plain
    // attribute values.
    void Text(double x, double y, const std::string& text, const char* colour = "#222222", bool bold = false,
              int size = 12, const char* anchor = "start")
    {
        out << "<text x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" font-size=\"" << size << "\" fill=\"" << colour
            << "\" xml:space=\"preserve\"" << (bold ? " font-weight=\"bold\"" : "")
            << (anchor[0] != 's' ? std::string(" text-anchor=\"") + anchor + "\"" : std::string()) << '>'
            << Escape(text) << "</text>\n";
    }

    void Rect(double x, double y, double w, double h, const char* fill, const char* stroke = "none")
    {
        out << "<rect x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(w) << "\" height=\""
            << Number(h) << "\" rx=\"5\" fill=\"" << fill << "\" stroke=\"" << stroke << "\" stroke-width=\"1.5\"/>\n";
    }

    // A box with a coloured head and lines of text; returns its height.
    double Box(double x, double y, double w, const char* colour, const std::string& head,
               const std::vector<std::string>& lines, int shadeFrom = -1, int shadeTo = -1)
    {
        // The first 30 pixels hold the head and the last 10 are padding. Three lines give 30 + 51
        // + 10 = 91, and a worker's ten lines give 210.
        const double h = 30 + lines.size() * kLine + 10;
        // The frame goes first, then the head over its top edge, then the shading, then the lines,
        // so that the shading lies behind the text it marks.
        Rect(x, y, w, h, "#ffffff", colour);
        out << "<rect x=\"" << Number(x) << "\" y=\"" << Number(y) << "\" width=\"" << Number(w)
            << "\" height=\"26\" rx=\"5\" fill=\"" << colour << "\"/>\n";
        Text(x + 10, y + 18, head, "#ffffff", true, 13);
        // shadeFrom and shadeTo are indices from 0, both included; a negative shadeFrom means no
        // shading. For 2 to 8 the band starts at y + 67 and is 7 * 17 = 119 high, from 14 pixels
        // above the first shaded baseline to 3 below the last.
        if (shadeFrom >= 0)
            out << "<rect x=\"" << Number(x + 4) << "\" y=\"" << Number(y + 30 + shadeFrom * kLine + 3) << "\" width=\""
                << Number(w - 8) << "\" height=\"" << Number((shadeTo - shadeFrom + 1) * kLine) << "\" fill=\"" << kMutex
                << "\"/>\n";
        for (std::size_t i = 0; i < lines.size(); ++i)
            Text(x + 10, y + 30 + (i + 1) * kLine, lines[i]);
        return h;
    }

    // The head sits at the second point, so the order of the points gives the direction. dashed
    // chooses the marker along with the line style: head-post for a post, head-data otherwise.
    void Arrow(double x1, double y1, double x2, double y2, const char* colour, bool dashed)
    {
        out << "<line x1=\"" << Number(x1) << "\" y1=\"" << Number(y1) << "\" x2=\"" << Number(x2) << "\" y2=\""
            << Number(y2) << "\" stroke=\"" << colour << "\" stroke-width=\"2\""
            << (dashed ? " stroke-dasharray=\"7 4\"" : "") << " marker-end=\"url(#head-" << (dashed ? "post" : "data")
            << ")\"/>\n";
    }

    // Public because DrawStructureSvg writes the bent click line and its rotated label straight
    // into it.
    std::ostringstream out;
};

// The unnumbered heading is entry 0, so each step's number equals its index. The shading from 2 to
// 8 relies on this: a line added before step 8 shifts what the band covers.
std::vector<std::string> Cycle(const char* change, const char* takeBack)
{
    return {
        "until its stop flag is set, each cycle:",
        "1 read g_guarded: which kind of cycle",
        "2 guarded only: take the mutex",
        std::string("3 ") + change,
        "4 read g_guarded again: the report's tag",
        "5 read g_counter, less its own step: the report",
        "6 post the report and its tag to the window",
        std::string("7 ") + takeBack + ": the take-back",
        "8 guarded only: release the mutex",
        "9 Sleep(1)",
    };
}

} // namespace

std::string DrawStructureSvg()
{
    Drawing d;
    double y = kMargin + 18;
    d.Text(kMargin, y, "How the program works: three threads, and the road of every report", "#222222", true, 16);
    y += 20;
    for (const std::string& line :
         svg::Wrap("The two workers share the counter and the mode flag. They reach the window only by posting "
                   "reports to the UI thread's queue, where the window procedure decides what each counts for.",
                   (kWidth - 2 * kMargin) / 7.83))
    {
        d.Text(kMargin, y, line, "#555555", false, 13);
        y += kLine;
    }
    y += 6;

    // The shared state, on top.
    const double left = kMargin + 26;
    // The boxes start at 42, not at the margin, which leaves a strip on the left for the click
    // line. That makes them 780 - 16 - 42 = 722 wide.
    const double inner = kWidth - kMargin - left;
    const double sharedTop = y;
    const double sharedHeight = d.Box(left, y, inner, kShared, "shared by all three threads (race/shared_state.h)",
                                      {"g_counter  rests at 10; each cycle moves it by one and back",
                                       "g_guarded  1 guarded, 0 unguarded; only the UI thread writes it",
                                       "g_mutex    the one mutex, held by a guarded cycle from its change to its take-back"});
    y += sharedHeight;

    // The two workers, side by side, with what they do to the shared state above them.
    const double gap = 20;
    // Two boxes of 351 and the gap of 20 fill the 722 exactly.
    const double workerWidth = (inner - gap) / 2;
    const double workersTop = y + 48;
    d.Arrow(left + workerWidth / 2, workersTop, left + workerWidth / 2, y + 2, kIncrement, false);
    d.Arrow(left + workerWidth + gap + workerWidth / 2, workersTop, left + workerWidth + gap + workerWidth / 2, y + 2,
            kDecrement, false);
    // Step 6 goes to the queue and step 9 sleeps, so neither belongs to the arrow towards the
    // shared state.
    d.Text(left + workerWidth / 2 + 8, y + 30, "steps 1 to 5, 7, 8", kIncrement);
    d.Text(left + workerWidth + gap + workerWidth / 2 + 8, y + 30, "steps 1 to 5, 7, 8", kDecrement);
    // One height serves for both workers, since Cycle gives each the same number of lines.
    const double workerHeight =
        d.Box(left, workersTop, workerWidth, kIncrement, "increment worker: IncrementProbe",
              Cycle("InterlockedIncrement(&g_counter)", "InterlockedDecrement"), 2, 8);
    d.Box(left + workerWidth + gap, workersTop, workerWidth, kDecrement, "decrement worker: DecrementProbe",
          Cycle("InterlockedDecrement(&g_counter)", "InterlockedIncrement"), 2, 8);
    y = workersTop + workerHeight;
    d.Text(left + 10, y - 10 + 22, "both at THREAD_PRIORITY_LOWEST: whenever the UI thread has work, it goes first",
           "#555555");

    // The posts down to the UI thread's queue.
    const double uiTop = y + 62;
    // Starts 26 pixels below the workers to leave room for the note about priorities, whose
    // baseline is at y + 12.
    d.Arrow(left + workerWidth / 2, y + 26, left + workerWidth / 2, uiTop - 2, kPost, true);
    d.Arrow(left + workerWidth + gap + workerWidth / 2, y + 26, left + workerWidth + gap + workerWidth / 2, uiTop - 2,
            kPost, true);
    d.Text(left + workerWidth / 2 + 10, y + 48, "step 6: PostMessageA(WM_COUNTER_REPORT)", kPost);

    // kClickLine counts into this list: the click is its seventh entry, so adding or removing a
    // line above it means changing the constant.
    const double uiHeight = d.Box(
        left, uiTop, inner, kUi, "UI thread: WinMain, its message loop, MainWndProc, CounterMonitor",
        {"its queue: the reports (wParam the report, lParam its tag) in the order they were posted;",
         "GetMessageA takes the next, DispatchMessageA hands it to MainWndProc, which, for a report:",
         "  tag is not g_guarded: dropped (its cycle read the mode before a switch)",
         "  the skip is armed:    dropped, and the skip cleared (the first report tagged with the new mode)",
         "  otherwise:            CounterMonitor::Report: 10 goes to the equal count (its label shown",
         "                        on every tenth), anything else to the unequal count (shown on every one)",
         "a click on the button:  caption \"...\", arm the skip, flip g_guarded, both counts to 0,",
         "                        the caption of the new mode",
         "the close:              WM_DESTROY posts WM_QUIT; WinMain stops and joins the increment",
         "                        worker, then the decrement worker, then deletes the mutex"});
    // A click writes the mode: up the left side, from the UI thread to the shared state.
    const double side = kMargin + 8;
    // Runs left from the click's line, up the strip at x = 24 and right to the shared box, so the
    // head lands there. The 4 subtracted lifts the line from the text's baseline, at uiTop + 149,
    // to about the middle of its letters.
    d.out << "<polyline points=\"" << Number(left) << ',' << Number(uiTop + 30 + kClickLine * kLine - 4) << ' ' << Number(side)
          << ',' << Number(uiTop + 30 + kClickLine * kLine - 4) << ' ' << Number(side) << ',' << Number(sharedTop + 44) << ' '
          << Number(left - 2) << ',' << Number(sharedTop + 44)
          << "\" fill=\"none\" stroke=\"" << kUi << "\" stroke-width=\"2\" marker-end=\"url(#head-data)\"/>\n";
    // The group of transforms moves the origin first and then turns it, so the text reads upwards
    // from that point, just left of the line.
    d.out << "<text transform=\"translate(" << Number(side - 4) << ',' << Number((sharedTop + uiTop) / 2 + 150)
          << ") rotate(-90)\" font-size=\"12\" fill=\"" << kUi << "\">a click writes g_guarded</text>\n";
    y = uiTop + uiHeight + 14;

    // The legend.
    const double legendTop = y;
    y += 20;
    d.Arrow(kMargin + 10, y - 4, kMargin + 44, y - 4, kShared, false);
    d.Text(kMargin + 52, y, "reads or changes shared state");
    d.Arrow(kMargin + 300, y - 4, kMargin + 334, y - 4, kPost, true);
    d.Text(kMargin + 342, y, "a posted message: queued, never waited for");
    y += 22;
    d.Rect(kMargin + 10, y - 12, 34, 14, kMutex);
    d.Text(kMargin + 52, y, "the part of a cycle that the mutex covers, in guarded mode only");
    y += 12;
    // Drawn last because its height depends on the entries, and with no fill so that it does not
    // cover them.
    d.Rect(kMargin, legendTop, kWidth - 2 * kMargin, y - legendTop, "none", "#cccccc");
    const double height = y + kMargin;

    std::ostringstream out;
    // The white background comes before the collected elements, or it would hide them. A marker's
    // size is in multiples of the stroke width, so 7 gives heads of 14 pixels on these lines, and
    // refX 9 puts the line's end just short of the tip.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << Number(height)
        << "\" viewBox=\"0 0 " << kWidth << ' ' << Number(height) << "\" font-family=\"" << kFont << "\">\n"
        << "<title>How the program works: three threads, and the road of every report</title>\n"
        << "<defs>\n"
        << "<marker id=\"head-data\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" "
           "orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"" << kShared << "\"/></marker>\n"
        << "<marker id=\"head-post\" viewBox=\"0 0 10 10\" refX=\"9\" refY=\"5\" markerWidth=\"7\" markerHeight=\"7\" "
           "orient=\"auto\"><path d=\"M0,0 L10,5 L0,10 z\" fill=\"" << kPost << "\"/></marker>\n"
        << "</defs>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << d.out.str() << "</svg>\n";
    return out.str();
}
