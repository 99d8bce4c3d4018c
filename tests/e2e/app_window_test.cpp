// The program as a user and a peer see it: its window, its controls, the live counts, the
// mode button clicked with the mouse, and how it ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_process.h"
#include "driver_main.h"
#include "peer_window.h"
#include "user_input.h"
#include "wait.h"
#include "scenarios/support/expected_window.h"

namespace
{

// Bounds for things that take milliseconds on an idle machine; a loaded one may be slow.
constexpr DWORD kStartBoundMs = 60000;
constexpr DWORD kChangeBoundMs = 30000;
constexpr DWORD kExitBoundMs = 30000;

constexpr UINT WM_COUNTER_REPORT = WM_USER + 1;

using namespace expected;

// A wait as a test's result: a failure says what it waited for and what it saw last.
testing::AssertionResult Met(const Waited& waited)
{
    if (waited)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << waited.missed;
}

// What the window shows, for a wait that gave up.
std::string Shown(HWND hwndMain)
{
    if (!IsWindow(hwndMain))
        return "the main window is gone";
    const auto count = [](HWND hwnd) {
        const std::optional<unsigned long> value = ReadCount(hwnd);
        return value ? std::to_string(*value) : std::string("(no answer)");
    };
    return "the equal count shows " + count(GetDlgItem(hwndMain, IDC_EQUAL_COUNT)) + ", the unequal count " +
           count(GetDlgItem(hwndMain, IDC_UNEQUAL_COUNT)) + ", the button " +
           Readable(ReadText(GetDlgItem(hwndMain, IDC_GUARD_BUTTON)).value_or("(no answer)"));
}

class RunningApp : public testing::Test
{
protected:
    void SetUp() override
    {
        app = std::make_unique<AppProcess>(g_appPath);
        ASSERT_TRUE(app->Started()) << "cannot start " << g_appPath << ", error " << GetLastError();
        hwndMain = app->WaitForMainWindow(kStartBoundMs);
        ASSERT_NE(hwndMain, nullptr) << "no visible window; " << app->Seen();
        hwndEqualCount = GetDlgItem(hwndMain, IDC_EQUAL_COUNT);
        hwndUnequalCount = GetDlgItem(hwndMain, IDC_UNEQUAL_COUNT);
        hwndButton = GetDlgItem(hwndMain, IDC_GUARD_BUTTON);
    }

    unsigned long EqualCount() const { return ReadCount(hwndEqualCount).value_or(~0UL); }
    unsigned long UnequalCount() const { return ReadCount(hwndUnequalCount).value_or(~0UL); }
    std::string Caption() const { return ReadText(hwndButton).value_or("(no answer)"); }
    // What a failure message shows of the caption: readable text and its bytes.
    std::string ShownCaption() const { return Readable(Caption()); }
    std::string Seen() const { return Shown(hwndMain); }

    // Watches guarded mode for at least watchMs: every sample of the equal label is a multiple
    // of ten and never falls, the unequal label stays as it was, and the equal count grows by
    // at least `growth`.
    void WatchGuardedMode(unsigned long growth, unsigned long unequalExpected, DWORD watchMs = 0)
    {
        const ULONGLONG watchEnd = GetTickCount64() + watchMs;
        const unsigned long first = EqualCount();
        unsigned long last = first;
        const Waited grew = WaitUntil(
            "the equal count to grow by " + std::to_string(growth) + " from " + std::to_string(first) +
                ", multiples of ten only, with the unequal count at " + std::to_string(unequalExpected),
            [&] {
                const unsigned long equal = EqualCount();
                const unsigned long unequal = UnequalCount();
                EXPECT_EQ(equal % 10, 0u) << "equal label " << equal;
                EXPECT_GE(equal, last);
                EXPECT_EQ(unequal, unequalExpected);
                last = equal;
                return testing::Test::HasFailure() || (equal >= first + growth && GetTickCount64() >= watchEnd);
            },
            [this] { return Seen(); }, watchMs + kStartBoundMs, 20);
        EXPECT_TRUE(Met(grew));
    }

    // A real mouse click on the button, after making sure that the button is what the mouse
    // would hit there.
    void ClickButton()
    {
        const POINT centre = ScreenCentre(hwndButton);
        ASSERT_EQ(WindowFromPoint(centre), hwndButton) << "the button is covered at " << centre.x << "," << centre.y;
        ASSERT_TRUE(ClickAt(centre)) << "SendInput failed, error " << GetLastError();
    }

    testing::AssertionResult WaitForCaption(const std::string& caption)
    {
        return Met(WaitUntil(
            "the button to show " + Readable(caption), [&] { return Caption() == caption; }, [this] { return Seen(); },
            kChangeBoundMs));
    }

    std::unique_ptr<AppProcess> app;
    HWND hwndMain = nullptr;
    HWND hwndEqualCount = nullptr;
    HWND hwndUnequalCount = nullptr;
    HWND hwndButton = nullptr;
};

TEST_F(RunningApp, TopLevelWindowHasItsClassTitleSizeAndStyle)
{
    EXPECT_EQ(ClassNameOf(hwndMain), kMainClassName);
    char title[64] = {};
    GetWindowTextA(hwndMain, title, sizeof(title));
    EXPECT_STREQ(title, kMainTitle);
    EXPECT_EQ(GetParent(hwndMain), nullptr);

    RECT rect = {};
    ASSERT_TRUE(GetWindowRect(hwndMain, &rect));
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 150);

    // The system adds WS_CLIPSIBLINGS to every top-level window, WS_VISIBLE once it is shown
    // and the window-edge extended style to captioned frames.
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hwndMain, GWL_STYLE));
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW)) << std::hex << style;
    EXPECT_EQ(style & ~(WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS), 0u) << std::hex << style;
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongA(hwndMain, GWL_EXSTYLE));
    EXPECT_EQ(exStyle & ~static_cast<DWORD>(WS_EX_WINDOWEDGE), 0u) << std::hex << exStyle;
}

TEST_F(RunningApp, FiveControlsInCreationOrderWithTheirTextsAndPlaces)
{
    // The katakana and kanji reach the system as Japanese characters only in code page 932;
    // elsewhere the bytes still come back as they went in, but they read as other letters.
    const bool japanese = GetACP() == 932;
    if (!japanese)
        std::printf("note: ANSI code page %u, not 932: the captions' characters are not checked\n", GetACP());

    HWND hwnd = GetWindow(hwndMain, GW_CHILD);
    for (const Control& control : kControls)
    {
        SCOPED_TRACE("control " + std::to_string(control.id));
        ASSERT_NE(hwnd, nullptr) << "fewer than five controls";
        EXPECT_EQ(GetDlgCtrlID(hwnd), control.id);
        EXPECT_EQ(ClassNameOf(hwnd), control.className);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), control.style)
            << std::hex << GetWindowLongA(hwnd, GWL_STYLE);
        EXPECT_EQ(GetWindowLongA(hwnd, GWL_EXSTYLE), 0);
        // The counts may already have moved; the captions must be exact.
        if (control.id != IDC_EQUAL_COUNT && control.id != IDC_UNEQUAL_COUNT)
        {
            const std::string text = ReadText(hwnd).value_or("(no answer)");
            EXPECT_EQ(text, control.text) << Readable(text) << " instead of " << Readable(control.text);
            if (japanese)
            {
                EXPECT_TRUE(ReadWideText(hwnd) == control.wideText) << "the caption shows other characters";
            }
        }
        const RECT rect = RectInParent(hwnd);
        EXPECT_EQ(rect.left, control.left);
        EXPECT_EQ(rect.top, control.top);
        EXPECT_EQ(rect.right, control.right);
        EXPECT_EQ(rect.bottom, control.bottom);
        hwnd = GetWindow(hwnd, GW_HWNDNEXT);
    }
    EXPECT_EQ(hwnd, nullptr) << "more than five controls";
}

TEST_F(RunningApp, GuardedModeCountsOnlyEqualReportsInStepsOfTen)
{
    WatchGuardedMode(200, 0, 3000);
    EXPECT_EQ(Caption(), kGuardOnCaption) << "caption " << ShownCaption();
}

TEST_F(RunningApp, NonClickCommandsAndStaleReportsChangeNothing)
{
    // Let the equal count grow for a while first, so that a reset would show as a fall.
    WatchGuardedMode(1000, 0, 2000);
    const unsigned long equalBefore = EqualCount();

    const WPARAM notClicks[] = {
        MAKEWPARAM(IDC_GUARD_BUTTON, BN_DOUBLECLICKED),
        MAKEWPARAM(IDC_GUARD_BUTTON, BN_SETFOCUS),
        MAKEWPARAM(IDC_GUARD_BUTTON, BN_KILLFOCUS),
        MAKEWPARAM(IDC_EQUAL_COUNT, 0),
    };
    for (WPARAM wParam : notClicks)
        ASSERT_TRUE(PostMessageA(hwndMain, WM_COMMAND, wParam, reinterpret_cast<LPARAM>(hwndButton)));

    // Reports tagged with anything but the current mode (1, guarded) are dropped, whatever
    // their value.
    const LPARAM staleTags[] = {0, 2, -1};
    const WPARAM values[] = {9, 11, 10};
    for (LPARAM tag : staleTags)
    {
        for (WPARAM value : values)
        {
            for (int i = 0; i < 10; ++i)
                ASSERT_TRUE(PostMessageA(hwndMain, WM_COUNTER_REPORT, value, tag));
        }
    }
    // A marker that does count: posted last, so when it shows, everything above was handled.
    ASSERT_TRUE(PostMessageA(hwndMain, WM_COUNTER_REPORT, 9, 1));
    ASSERT_TRUE(Met(WaitUntil(
        "the marker report to be tallied", [&] { return UnequalCount() != 0; }, [this] { return Seen(); },
        kChangeBoundMs)));

    EXPECT_EQ(UnequalCount(), 1u) << "a stale report was tallied";
    EXPECT_EQ(Caption(), kGuardOnCaption) << "a notification switched the mode: caption " << ShownCaption();
    EXPECT_GE(EqualCount(), equalBefore) << "a notification reset the counts";
}

// A reset shows as a fall of a count. Each mode runs for seconds before a click, so the
// counts that the click must reset stand far above what a few moments after it can bring.
TEST_F(RunningApp, MouseClicksSwitchModesAndResetBothCounts)
{
    WatchGuardedMode(1000, 0, 2000);

    // To unguarded mode: the count starts again, and reports that caught the other worker in
    // the middle of its cycle now add up.
    const unsigned long equalGuarded = EqualCount();
    ASSERT_NO_FATAL_FAILURE(ClickButton());
    ASSERT_TRUE(WaitForCaption(kGuardOffCaption));
    EXPECT_LT(EqualCount(), equalGuarded) << "the equal count was not reset";

    const ULONGLONG unguardedEnd = GetTickCount64() + 2000;
    unsigned long lastUnequal = UnequalCount();
    const Waited climbed = WaitUntil(
        "2 s of unguarded mode, the unequal count at 50 and the equal count at 1000",
        [&] {
            const unsigned long unequal = UnequalCount();
            EXPECT_GE(unequal, lastUnequal);
            lastUnequal = unequal;
            return HasFailure() || (unequal >= 50 && EqualCount() >= 1000 && GetTickCount64() >= unguardedEnd);
        },
        [this] { return Seen(); }, 2000 + kStartBoundMs, 20);
    ASSERT_TRUE(Met(climbed));
    EXPECT_EQ(Caption(), kGuardOffCaption) << "caption " << ShownCaption();

    // Back to guarded mode: both counts start again. The unequal count may still take a few
    // reports from cycles that straddled the switch, but nowhere near what it had.
    const unsigned long equalUnguarded = EqualCount();
    const unsigned long unequalUnguarded = UnequalCount();
    ASSERT_NO_FATAL_FAILURE(ClickButton());
    ASSERT_TRUE(WaitForCaption(kGuardOnCaption));
    EXPECT_LT(EqualCount(), equalUnguarded);
    EXPECT_LT(UnequalCount(), unequalUnguarded);
    // Reports of cycles that straddled the switch may still be queued; once a hundred more
    // equal reports were tallied they are gone, and the unequal count must stand still.
    ASSERT_TRUE(Met(WaitUntil(
        "the equal count to reach 100", [&] { return EqualCount() >= 100; }, [this] { return Seen(); },
        kStartBoundMs)));
    WatchGuardedMode(200, UnequalCount());
}

TEST_F(RunningApp, AltF4EndsTheProcessWithExitCodeZero)
{
    WatchGuardedMode(10, 0);
    // Keys go to the active window; a user would click it first.
    if (GetForegroundWindow() != hwndMain)
        SetForegroundWindow(hwndMain);
    ASSERT_TRUE(Met(WaitUntil(
        "the window to become the active one", [&] { return GetForegroundWindow() == hwndMain; },
        [] {
            const HWND hwnd = GetForegroundWindow();
            char title[128] = {};
            if (hwnd != nullptr)
                GetWindowTextA(hwnd, title, sizeof(title));
            return hwnd == nullptr ? std::string("no window is active")
                                   : "the active window is " + ClassNameOf(hwnd) + " \"" + title + "\"";
        },
        kChangeBoundMs)));
    ASSERT_TRUE(PressAltF4()) << "SendInput failed, error " << GetLastError();
    ASSERT_TRUE(app->WaitForExit(kExitBoundMs)) << "still running after Alt+F4";
    EXPECT_EQ(app->ExitCode(), 0u);
}

TEST(AppLifetime, BurstOfStartAndCloseCyclesAllEndWithExitCodeZero)
{
    constexpr int kCycles = 12;
    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        AppProcess app(g_appPath);
        ASSERT_TRUE(app.Started());
        const HWND hwnd = app.WaitForMainWindow(kStartBoundMs);
        ASSERT_NE(hwnd, nullptr) << "no visible window; " << app.Seen();
        // Every other cycle closes at once, while the first reports may still be queued.
        if (cycle % 2 == 1)
        {
            const HWND hwndEqualCount = GetDlgItem(hwnd, IDC_EQUAL_COUNT);
            ASSERT_TRUE(Met(WaitUntil(
                "the equal count to reach 10", [&] { return ReadCount(hwndEqualCount).value_or(0) >= 10; },
                [hwnd] { return Shown(hwnd); }, kStartBoundMs)));
        }
        ASSERT_TRUE(PostMessageA(hwnd, WM_CLOSE, 0, 0));
        ASSERT_TRUE(app.WaitForExit(kExitBoundMs));
        EXPECT_EQ(app.ExitCode(), 0u);
    }
}

} // namespace
