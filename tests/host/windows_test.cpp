// Window classes and windows: creation, the destruction order, the window tree, FindWindowA,
// texts, geometry, and the predefined controls.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "known_difference.h"
#include "recording_window.h"

namespace
{

// Checks Win32 windowing calls by their results, last errors and the messages they cause. Windows
// built on RecordingProc leave a trace in t_recorded, while KeepCreateStructs and KeepCommands
// copy message data into globals, since a window procedure is a plain function pointer and cannot
// capture a test's locals. These containers outlive a test, so a test clears the one it reads
// before the step it wants to observe. Class names are shared across the process, so tests use
// names of their own and destroy their windows before a class has to go.
const HINSTANCE kInstance = GetModuleHandleA(nullptr);

// Takes one class name through its whole life: refused, registered, refused as a duplicate, held
// by a window, removed, and registered again. The steps depend on each other, so their order
// matters.
TEST(WindowClass, InvalidOrExistingClassesAreRefused)
{
    // hInstance stays null here, yet the UnregisterClassA calls below pass kInstance and expect to
    // find the class. A null instance therefore has to count as the program's own module.
    WNDCLASSEXA valid = {};
    valid.cbSize = sizeof(valid);
    valid.lpfnWndProc = RecordingProc;
    valid.lpszClassName = "ClassRulesTest";

    struct Case
    {
        const char* what;
        // Lambdas without captures convert to this plain pointer. Each row spoils a fresh copy of
        // the valid structure, so a refusal can come from that one fault alone, and valid stays
        // fit for the registration after the loop.
        void (*spoil)(WNDCLASSEXA&);
    };
    const Case cases[] = {
        {"wrong size", [](WNDCLASSEXA& wc) { wc.cbSize = sizeof(wc) - 4; }},
    };
    for (const Case& c : cases)
    {
        WNDCLASSEXA wc = valid;
        c.spoil(wc);
        EXPECT_EQ(RegisterClassExA(&wc), 0) << c.what;
    }

    const ATOM atom = RegisterClassExA(&valid);
    EXPECT_NE(atom, 0);
    WNDCLASSEXA again = valid;
    // The name differs from the first one in case alone, so this is refused only if class names
    // are compared without regard to case.
    again.lpszClassName = "CLASSRULESTEST";
    // The last error keeps its value until something sets it again. Clearing it first means the
    // code read below must come from this refused call.
    SetLastError(0);
    EXPECT_EQ(RegisterClassExA(&again), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

    // Windows of the class keep it registered; without them it goes, and can come back.
    const HWND hwnd = CreateWindowExA(0, MAKEINTATOM(atom), "", 0, 0, 0, 1, 1, nullptr, nullptr, kInstance, nullptr);
    // The class was named by its atom instead of its string, so this also shows that the value
    // RegisterClassExA returned can be used to create windows.
    ASSERT_NE(hwnd, nullptr);
    EXPECT_FALSE(UnregisterClassA("classrulestest", kInstance));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    // The window must go before the class can. The same UnregisterClassA call that failed two
    // lines earlier then succeeds, and a further one fails because the name is no longer
    // registered.
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_TRUE(UnregisterClassA("classrulestest", kInstance));
    EXPECT_FALSE(UnregisterClassA("ClassRulesTest", kInstance));
    EXPECT_NE(RegisterClassExA(&valid), 0);
    // Removes the second registration, so that a repeated run in the same process starts with the
    // name free.
    UnregisterClassA("ClassRulesTest", kInstance);
}

// A process may register a local class named like a system class; its windows then get the
// local class, found before the system's, until the local class goes again.
TEST(WindowClass, ALocalClassNamedLikeASystemClassIsFoundFirst)
{
    t_recorded.clear();
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RecordingProc;
    wc.hInstance = kInstance;
    // The odd spelling is a marker. Lookup ignores case, but GetClassNameA gives back the
    // registered spelling, so "sTaTiC" means the local class was used and "Static" means the
    // system's.
    wc.lpszClassName = "sTaTiC";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    const HWND local = CreateWindowExA(0, "Static", "local", 0, 0, 0, 1, 1, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(local, nullptr);
    EXPECT_FALSE(t_recorded.empty()) << "the local class's procedure was not called";
    char name[32] = {};
    GetClassNameA(local, name, sizeof name);
    EXPECT_STREQ(name, "sTaTiC");
    EXPECT_TRUE(DestroyWindow(local));
    // Any spelling removes the local class, but only once its window is gone. This has to happen
    // before the second window is created, or that one would get the local class as well.
    EXPECT_TRUE(UnregisterClassA("STATIC", kInstance));

    // The local window filled the record during its creation and destruction. Without this clear,
    // the check that the system's window leaves the record empty would fail.
    t_recorded.clear();
    const HWND system = CreateWindowExA(0, "Static", "system", 0, 0, 0, 1, 1, nullptr, nullptr, kInstance, nullptr);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(t_recorded.empty());
    GetClassNameA(system, name, sizeof name);
    EXPECT_STREQ(name, "Static");
    DestroyWindow(system);
    // A system class is not the process's to take away.
    if (!NotRunUnderWine("Wine unregisters the system's \"Static\" class, and no later test could make one"))
    {
        SetLastError(0);
        EXPECT_FALSE(UnregisterClassA("Static", kInstance));
        EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
    }
}

// There are only 16,384 class atoms; an unregistered class gives its atom back, so a program run
// again and again in one process (as the tests do) can always register its class. Which atom it
// gets is not this process's to say: the table is shared with other programs.
TEST(WindowClass, AtomsOfUnregisteredClassesAreGivenAgain)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "AtomReuseTest";
    // 20,000 rounds exceed the 16,384 atoms by 3,616, so if unregistering did not give atoms back,
    // registration would fail before the loop ends. ASSERT stops at the first failure instead of
    // reporting thousands.
    for (int i = 0; i < 20000; ++i)
    {
        ASSERT_NE(RegisterClassExA(&wc), 0) << "registration " << i;
        ASSERT_TRUE(UnregisterClassA(wc.lpszClassName, kInstance));
    }
}

TEST(CreateWindow, RefusesUnknownClassInvalidParentAndOrphanChild)
{
    const TestClass testClass("CreateRulesTest");
    ASSERT_NE(testClass.atom, 0);
    // Created only to be destroyed: this yields a handle that once named a real window, which
    // serves below as a parent that no longer exists.
    const HWND hwndGone = CreateTopLevel("CreateRulesTest");
    DestroyWindow(hwndGone);

    struct Case
    {
        const char* what;
        const char* className;
        DWORD style;
        HWND parent;
        DWORD error; // 0: some error, which Windows leaves open
    };
    const Case cases[] = {
        // Windows documents no error for this one (the stand-in sets ERROR_CANNOT_FIND_WND_CLASS,
        // Wine ERROR_CLASS_DOES_NOT_EXIST).
        {"unknown class", "NoSuchClass", 0, nullptr, 0},
        {"destroyed parent", "CreateRulesTest", WS_CHILD, hwndGone, ERROR_INVALID_WINDOW_HANDLE},
        {"child without parent", "CreateRulesTest", WS_CHILD, nullptr, ERROR_TLW_WITH_WSCHILD},
    };
    for (const Case& c : cases)
    {
        // Cleared for every row, so a code left by the previous row cannot pass for this one. The
        // "unknown class" row depends on it most, as it accepts any value except 0.
        SetLastError(0);
        EXPECT_EQ(CreateWindowExA(0, c.className, "", c.style, 0, 0, 10, 10, c.parent, nullptr, kInstance, nullptr),
                  nullptr)
            << c.what;
        if (c.error == 0)
            EXPECT_NE(GetLastError(), 0u) << c.what;
        else
            EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // A class with windows cannot go.
    EXPECT_TRUE(UnregisterClassA("CreateRulesTest", kInstance)) << "a refused window was left standing";
}

// Answering WM_NCCREATE with FALSE ends creation before WM_CREATE is sent. That message is not
// recorded; the others go through RecordingProc.
LRESULT CALLBACK RefuseNcCreate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        return FALSE;
    return RecordingProc(hwnd, message, wParam, lParam);
}

// Refuses one step later than RefuseNcCreate. DefWindowProcA accepts WM_NCCREATE, so creation
// reaches WM_CREATE, where -1 makes the system destroy the window. RecordingProc is called for its
// record alone and its result is dropped.
LRESULT CALLBACK RefuseCreate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    RecordingProc(hwnd, message, wParam, lParam);
    return message == WM_CREATE ? -1 : DefWindowProcA(hwnd, message, wParam, lParam);
}

// A copy of what one creation message carried. The pointers inside the CREATESTRUCTA are meant for
// use during the message, so the title is kept as a string of its own.
struct SeenCreate
{
    UINT message;
    CREATESTRUCTA create;
    std::string name;
};

std::vector<SeenCreate> g_seenCreates;

LRESULT CALLBACK KeepCreateStructs(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE || message == WM_CREATE)
    {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        // The string is built straight from lpszName, which must not be null, so windows using
        // this procedure have to be created with a title.
        g_seenCreates.push_back({message, *create, create->lpszName});
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(CreateWindow, SendsNcCreateThenCreateWithTheCreateStruct)
{
    std::vector<SeenCreate>& seen = g_seenCreates;
    seen.clear();
    const TestClass testClass("CreateStructTest", KeepCreateStructs);
    ASSERT_NE(testClass.atom, 0);
    // Its address is what matters: the test checks that this pointer arrives unchanged in
    // lpCreateParams of both messages. The value is not read.
    int param = 0;
    const HWND hwnd = CreateWindowExA(WS_EX_CLIENTEDGE, "CreateStructTest", "title", WS_OVERLAPPEDWINDOW, 30, 40, 400,
                                      150, nullptr, nullptr, kInstance, &param);
    ASSERT_NE(hwnd, nullptr);
    // Stops the test here if a message is missing or extra, because seen[0] and seen[1] are read
    // next.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_NCCREATE);
    EXPECT_EQ(seen[1].message, WM_CREATE);
    for (const SeenCreate& s : seen)
    {
        EXPECT_EQ(s.create.lpCreateParams, &param);
        EXPECT_EQ(s.create.x, 30);
        EXPECT_EQ(s.create.y, 40);
        EXPECT_EQ(s.create.cx, 400);
        EXPECT_EQ(s.create.cy, 150);
        // Only the requested bits are compared, since the system may add others, such as
        // WS_CLIPSIBLINGS on a top-level window. The cast is there because the structure holds the
        // style as a signed LONG.
        EXPECT_EQ(s.create.style & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
        EXPECT_EQ(s.name, "title");
    }
    // The extended style holds what the creator passed; whether the system's own additions are
    // in it already is left open (the stand-in passes the creator's, Wine adds WS_EX_WINDOWEDGE).
    for (const SeenCreate& s : seen)
        EXPECT_EQ(s.create.dwExStyle & WS_EX_CLIENTEDGE, static_cast<DWORD>(WS_EX_CLIENTEDGE)) << s.message;
    // DefWindowProcA's WM_NCCREATE is what gave the window its text.
    EXPECT_EQ(WindowText(hwnd), "title");
    DestroyWindow(hwnd);
}

TEST(CreateWindow, FailsWhenTheProcedureRefusesNcCreateOrCreate)
{
    const TestClass testClass("RefuseNcCreateTest", RefuseNcCreate);
    ASSERT_NE(testClass.atom, 0);
    const TestClass otherClass("RefuseCreateTest", RefuseCreate);
    ASSERT_NE(otherClass.atom, 0);
    EXPECT_EQ(CreateTopLevel("RefuseNcCreateTest", "refused"), nullptr);
    EXPECT_EQ(CreateTopLevel("RefuseCreateTest", "refused"), nullptr);
    // The window refused at WM_CREATE had already passed WM_NCCREATE, where DefWindowProcA stores
    // the title. If it were still standing, a search by that title would find it.
    EXPECT_EQ(FindWindowA(nullptr, "refused"), nullptr);
    // The refused windows were taken down again, so their classes can go.
    EXPECT_TRUE(UnregisterClassA("RefuseNcCreateTest", kInstance));
    EXPECT_TRUE(UnregisterClassA("RefuseCreateTest", kInstance));
}

TEST(DestroyWindow, DestroysParentAndChildrenInWindowsOrder)
{
    const TestClass testClass("DestroyOrderTest");
    ASSERT_NE(testClass.atom, 0);
    const HWND parent = CreateTopLevel("DestroyOrderTest", "parent");
    // The tree is parent with children first and second, and grandchild below first. The extra
    // level lets the expected order tell a walk down each branch from a walk level by level.
    const HWND first = CreateChild(parent, "DestroyOrderTest", 1);
    const HWND grandchild = CreateChild(first, "DestroyOrderTest", 11);
    const HWND second = CreateChild(parent, "DestroyOrderTest", 2);
    ASSERT_TRUE(parent && first && grandchild && second);

    // Queued posts to the windows that go, and one thread message that stays.
    ASSERT_TRUE(PostMessageA(parent, WM_USER, 1, 0));
    ASSERT_TRUE(PostMessageA(grandchild, WM_USER, 2, 0));
    ASSERT_TRUE(PostMessageA(nullptr, WM_USER, 3, 0));
    ASSERT_TRUE(PostMessageA(second, WM_USER, 4, 0));

    // Creating the four windows was recorded too. Clearing here leaves just the messages of the
    // destruction, and the posts above are not among them because nothing has dispatched them.
    t_recorded.clear();
    ASSERT_TRUE(DestroyWindow(parent));

    // WM_DESTROY from the top down, then WM_NCDESTROY as each window is freed, children first.
    const Recorded expected[] = {
        {parent, WM_DESTROY},       {first, WM_DESTROY},   {grandchild, WM_DESTROY}, {second, WM_DESTROY},
        {grandchild, WM_NCDESTROY}, {first, WM_NCDESTROY}, {second, WM_NCDESTROY},   {parent, WM_NCDESTROY},
    };
    EXPECT_EQ(t_recorded, std::vector<Recorded>(std::begin(expected), std::end(expected)));

    for (const HWND hwnd : {parent, first, grandchild, second})
    {
        EXPECT_FALSE(IsWindow(hwnd));
        // Filled beforehand so the check below can tell a buffer that was set to an empty string
        // from one that was left untouched.
        char text[8] = "junk";
        EXPECT_EQ(GetWindowTextA(hwnd, text, sizeof text), 0);
        EXPECT_STREQ(text, "");
        SetLastError(0);
        EXPECT_FALSE(PostMessageA(hwnd, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
        EXPECT_FALSE(DestroyWindow(hwnd));
    }
    EXPECT_EQ(GetDlgItem(parent, 1), nullptr);

    // Of the four posts, those with wParam 1, 2 and 4 went with their windows. The thread message
    // with wParam 3 has no window and is the one left, so the first peek returns it and the second
    // finds nothing.
    MSG msg = {};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(DestroyWindow, OnlyTheOwnerThreadMayDestroy)
{
    const TestClass testClass("DestroyOwnerTest");
    ASSERT_NE(testClass.atom, 0);
    const HWND hwnd = CreateTopLevel("DestroyOwnerTest");
    // Starts as TRUE, the opposite of what is expected, so the FALSE checked below must have come
    // from the call.
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(hwnd);
        // The last error belongs to the thread that made the call. It has to be read here, before
        // the thread ends; the test's own thread would see its own value.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(DestroyWindow(hwnd));
}

TEST(DefWindowProc, CloseDestroysAndTextMessagesWork)
{
    const TestClass testClass("DefProcTest");
    ASSERT_NE(testClass.atom, 0);
    const HWND hwnd = CreateTopLevel("DefProcTest", "abc");
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0), 3);
    char text[8];
    // The size passed includes room for the terminator, while the result does not count it: "abc"
    // gives 3 and takes four of the eight bytes.
    EXPECT_EQ(SendMessageA(hwnd, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)), 3);
    EXPECT_STREQ(text, "abc");
    EXPECT_TRUE(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("xyz1")));
    EXPECT_EQ(WindowText(hwnd), "xyz1");
    EXPECT_EQ(DefWindowProcA(hwnd, WM_USER + 7, 1, 2), 0);

    t_recorded.clear();
    // DefWindowProcA answers WM_CLOSE by destroying the window, so the window is gone by the time
    // SendMessageA returns. After that, hwnd serves only as a value to compare with the record.
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    const Recorded expected[] = {{hwnd, WM_CLOSE}, {hwnd, WM_DESTROY}, {hwnd, WM_NCDESTROY}};
    EXPECT_EQ(t_recorded, std::vector<Recorded>(std::begin(expected), std::end(expected)));
}

TEST(WindowText, ShiftJisPassesThroughAndACopyNeverCutsACharacter)
{
    // In another ANSI code page the same bytes are other characters, cut elsewhere.
    if (GetACP() != 932)
        GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 932";
    const TestClass testClass("TextTest");
    ASSERT_NE(testClass.atom, 0);
    // Four characters of two bytes each and three single bytes make 11 bytes, which is the length
    // the checks below count in.
    const char kShiftJis[] = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4 ON"; // mutual exclusion ON
    const HWND hwnd = CreateTopLevel("TextTest", kShiftJis);
    EXPECT_EQ(WindowText(hwnd), kShiftJis);
    // "At least": the length may come out larger than the text.
    EXPECT_GE(GetWindowTextLengthA(hwnd), 11);

    // Four double-byte characters, then " ON": a copy that has no room for a whole character
    // stops before it.
    struct Case
    {
        int size;
        int copied;
    };
    // One byte of each size goes to the terminator. Size 4 leaves 3 bytes, enough for one
    // double-byte character, so 2 are copied; size 5 leaves 4, so 4 are copied. Size 10 leaves 9:
    // the four characters and the space. From 12 on, the whole text fits and the count stays at
    // 11.
    const Case cases[] = {{1, 0}, {2, 0}, {3, 2}, {4, 2}, {5, 4}, {8, 6}, {9, 8}, {10, 9}, {12, 11}, {100, 11}};
    for (const Case& c : cases)
    {
        char buffer[128];
        // The fill shows how far the copy wrote. buffer[c.size] is the first byte beyond the
        // stated size and must still be 'X'; the largest size is 100, so that index stays inside
        // the 128 bytes.
        std::memset(buffer, 'X', sizeof buffer);
        EXPECT_EQ(GetWindowTextA(hwnd, buffer, c.size), c.copied) << c.size;
        EXPECT_EQ(buffer[c.copied], '\0') << c.size;
        EXPECT_EQ(std::memcmp(buffer, kShiftJis, static_cast<std::size_t>(c.copied)), 0) << c.size;
        EXPECT_EQ(buffer[c.size], 'X') << "written past the buffer of " << c.size;
    }
    DestroyWindow(hwnd);
}

TEST(WindowTree, ChildrenInCreationOrderWithIdsStylesAndClasses)
{
    const TestClass testClass("TreeTest");
    ASSERT_NE(testClass.atom, 0);
    const HWND parent = CreateTopLevel("TreeTest", "tree");
    // For a child window the menu argument carries its id, which GetDlgItem and GWL_ID give back
    // below. The class is spelled "STATIC" here and "Static" for the hidden child, and both must
    // find the same system class.
    const HWND label = CreateWindowExA(0, "STATIC", "label", WS_CHILD | WS_VISIBLE | SS_RIGHT, 20, 20, 100, 30, parent,
                                       reinterpret_cast<HMENU>(103), kInstance, nullptr);
    const HWND button = CreateChild(parent, "button", 105, "press", 260, 20, 110, 30);
    const HWND hidden =
        CreateWindowExA(0, "Static", "", WS_CHILD, 0, 0, 5, 5, parent, reinterpret_cast<HMENU>(7), kInstance, nullptr);
    ASSERT_TRUE(label && button && hidden);

    // Following GW_HWNDNEXT from the first child gives label, button, hidden and then null, which
    // is the order of creation. The hidden child is listed like the others.
    EXPECT_EQ(GetWindow(parent, GW_CHILD), label);
    EXPECT_EQ(GetWindow(label, GW_HWNDNEXT), button);
    EXPECT_EQ(GetWindow(button, GW_HWNDNEXT), hidden);
    EXPECT_EQ(GetWindow(hidden, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetWindow(button, GW_HWNDPREV), label);
    EXPECT_EQ(GetWindow(label, GW_CHILD), nullptr);

    EXPECT_EQ(GetDlgItem(parent, 103), label);
    EXPECT_EQ(GetDlgItem(parent, 105), button);
    EXPECT_EQ(GetDlgItem(parent, 999), nullptr);
    EXPECT_EQ(GetParent(label), parent);
    EXPECT_EQ(GetParent(parent), nullptr);
    EXPECT_TRUE(IsChild(parent, button));
    EXPECT_FALSE(IsChild(button, parent));

    EXPECT_EQ(GetWindowLongA(label, GWL_ID), 103);
    // The child's style is compared whole, so no bit may be added or lost. The parent's is masked
    // on the next line, because a top-level window may gain bits from the system.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(label, GWL_STYLE)), WS_CHILD | WS_VISIBLE | SS_RIGHT);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(parent, GWL_STYLE)) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);

    char name[32];
    // The result is the length without the terminator, 6 for "Static". The name comes back in the
    // system's spelling, not the "STATIC" used at creation.
    EXPECT_EQ(GetClassNameA(label, name, sizeof name), 6);
    EXPECT_STREQ(name, "Static");
    GetClassNameA(button, name, sizeof name);
    EXPECT_STREQ(name, "Button");
    GetClassNameA(parent, name, sizeof name);
    EXPECT_STREQ(name, "TreeTest");

    DWORD processId = 0;
    EXPECT_EQ(GetWindowThreadProcessId(button, &processId), GetCurrentThreadId());
    EXPECT_EQ(processId, GetCurrentProcessId());
    DestroyWindow(parent);
}

TEST(WindowTree, VisibilityFollowsShowWindowAndTheParents)
{
    const TestClass testClass("ShowTest");
    ASSERT_NE(testClass.atom, 0);
    const HWND parent = CreateTopLevel("ShowTest");
    const HWND child = CreateChild(parent, "Static", 1);
    EXPECT_FALSE(IsWindowVisible(parent));
    EXPECT_FALSE(IsWindowVisible(child)); // WS_VISIBLE, but inside a hidden parent

    // ShowWindow returns whether the window was visible before the call, not whether it worked.
    // Hence FALSE for this first call, then TRUE for both SW_SHOW and SW_HIDE, as the window was
    // visible before each.
    EXPECT_FALSE(ShowWindow(parent, SW_SHOWDEFAULT));
    EXPECT_TRUE(UpdateWindow(parent));
    EXPECT_TRUE(IsWindowVisible(parent));
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_NE(GetWindowLongA(parent, GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
    EXPECT_TRUE(ShowWindow(parent, SW_SHOW));
    EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(child));

    // A window under HWND_MESSAGE exists to receive messages and is not displayed, so even SW_SHOW
    // must leave it invisible. It does not belong to parent, so it needs a DestroyWindow of its
    // own.
    const HWND messageOnly = CreateWindowExA(0, "ShowTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kInstance, nullptr);
    ASSERT_NE(messageOnly, nullptr);
    ShowWindow(messageOnly, SW_SHOW);
    EXPECT_FALSE(IsWindowVisible(messageOnly));
    DestroyWindow(messageOnly);
    DestroyWindow(parent);
}

TEST(FindWindow, FindsLiveTopLevelWindowsOnlyWithoutRegardToCase)
{
    const TestClass testClass("FindTest");
    ASSERT_NE(testClass.atom, 0);
    const TestClass otherClass("FindOtherTest");
    ASSERT_NE(otherClass.atom, 0);
    const HWND main = CreateTopLevel("FindTest", "Find me");
    const HWND other = CreateTopLevel("FindOtherTest", "Other");
    const HWND child = CreateChild(main, "FindTest", 1, "Child");
    // Whether FindWindowA sees a message-only window, Windows' pages do not agree (FindWindowEx's
    // says a search from the desktop does), so nothing here asks; it must not be listed as a
    // thread's window, though.
    const HWND messageOnly =
        CreateWindowExA(0, "FindTest", "Hidden sink", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, kInstance, nullptr);
    const HWND gone = CreateTopLevel("FindTest", "Gone");
    DestroyWindow(gone);
    // The second byte of a double-byte character is no letter: 0x83 0x41 and 0x83 0x61 differ.
    const HWND katakana = CreateTopLevel("FindTest", "\x83\x41");
    ASSERT_TRUE(main && other && child && messageOnly && katakana);

    struct Case
    {
        const char* className;
        const char* title;
        HWND expected;
        const char* wineDifference;
    };
    // A null class or title sets no condition, and given ones must both match the same window.
    // "FindOtherTest" alone finds other, but paired with "Find me" it finds nothing, although each
    // part matches some window.
    const Case cases[] = {
        {"FindTest", "Find me", main, nullptr},
        {"findtest", "FIND ME", main, nullptr},
        {nullptr, "find me", main, nullptr},
        {"FindOtherTest", nullptr, other, nullptr},
        {"FindOtherTest", "Find me", nullptr, nullptr},
        {nullptr, "Child", nullptr, nullptr}, // children are not searched
        {nullptr, "Gone", nullptr, nullptr},
        {nullptr, "\x83\x41", katakana, nullptr},
        {nullptr, "\x83\x61", nullptr, nullptr},
        {"NoSuchClass", nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        const KnownWineDifference wine(c.wineDifference);
        EXPECT_EQ(FindWindowA(c.className, c.title), c.expected)
            << (c.className ? c.className : "(null)") << " / " << (c.title ? c.title : "(null)");
    }
    {
        // "This function does not modify the last error value."
        const KnownWineDifference wine("Wine's FindWindowA sets ERROR_CANNOT_FIND_WND_CLASS (1407) when it finds nothing");
        // The cast gives both elements the type const char*; with a bare nullptr the element type
        // of the list could not be deduced.
        for (const char* className : {"NoSuchClass", static_cast<const char*>(nullptr)})
        {
            SetLastError(12345);
            EXPECT_EQ(FindWindowA(className, "No such title"), nullptr);
            EXPECT_EQ(GetLastError(), 12345u) << (className ? className : "(null)");
        }
    }

    HWND fromOtherThread = nullptr;
    // The thread that owns the windows waits in join and handles no messages meanwhile, so the
    // search must finish without sending it one, or both threads would hang.
    std::thread([&] { fromOtherThread = FindWindowA("FINDTEST", "Find me"); }).join();
    EXPECT_EQ(fromOtherThread, main);

    // A thread's windows are its live top-level ones, newest first; another thread has none. The
    // system may add one of its own (an input method's), so only the test's classes count here.
    std::vector<HWND> ours;
    for (const HWND hwnd : ThreadWindows())
    {
        char name[32] = {};
        GetClassNameA(hwnd, name, sizeof name);
        if (std::string(name) == "FindTest" || std::string(name) == "FindOtherTest")
            ours.push_back(hwnd);
    }
    // Five windows are alive on this thread besides any of the system's, yet three are expected:
    // child is not top-level, and messageOnly must not be listed.
    EXPECT_EQ(ours, (std::vector<HWND>{katakana, other, main}));
    BOOL otherThreadListed = TRUE;
    std::vector<HWND> listed;
    std::thread([&] {
        // GetCurrentThreadId runs inside the lambda and so names the new thread, which owns no
        // windows. Taken outside, it would name the test's thread and list its windows.
        otherThreadListed = EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&listed));
    }).join();
    EXPECT_TRUE(listed.empty());
    {
        const KnownWineDifference wine("Wine's EnumThreadWindows returns TRUE for a thread without windows");
        EXPECT_FALSE(otherThreadListed);
    }

    DestroyWindow(katakana);
    // Has to be destroyed by itself because it has no tie to main, whereas child goes along with
    // main.
    DestroyWindow(messageOnly);
    DestroyWindow(other);
    DestroyWindow(main);
}

TEST(Geometry, ChildRectanglesRelativeToTheParentClientAreaComeOutAsCreated)
{
    const TestClass testClass("GeometryTest");
    ASSERT_NE(testClass.atom, 0);
    const HWND parent = CreateTopLevel("GeometryTest");
    const HWND child = CreateChild(parent, "Static", 1, "", 140, 60, 100, 30);

    RECT window = {};
    RECT client = {};
    ASSERT_TRUE(GetWindowRect(parent, &window));
    ASSERT_TRUE(GetClientRect(parent, &client));
    EXPECT_EQ(window.right - window.left, 400);
    EXPECT_EQ(window.bottom - window.top, 150);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    // How much the frame and caption take depends on system settings, so the client area is only
    // required to be larger than nothing and smaller than the 400 by 150 window.
    EXPECT_GT(client.right, 0);
    EXPECT_LT(client.right, 400);
    EXPECT_GT(client.bottom, 0);
    EXPECT_LT(client.bottom, 150);

    RECT rect = {};
    ASSERT_TRUE(GetWindowRect(child, &rect));
    // A RECT has the layout of two POINTs, the top left and bottom right corners, hence the count
    // of 2. A null source means screen coordinates. The child was placed at 140, 60 with size 100
    // by 30, so its far corner comes out at 240, 90.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, 140);
    EXPECT_EQ(rect.top, 60);
    EXPECT_EQ(rect.right, 240);
    EXPECT_EQ(rect.bottom, 90);

    // Takes the child's client origin to the screen and back into the parent's client area. It
    // lands on the same 140, 60 as the window's corner, and the client area has the full 100 by
    // 30, because this child has no border.
    POINT corner = {0, 0};
    ASSERT_TRUE(ClientToScreen(child, &corner));
    ASSERT_TRUE(ScreenToClient(parent, &corner));
    EXPECT_EQ(corner.x, 140);
    EXPECT_EQ(corner.y, 60);
    ASSERT_TRUE(GetClientRect(child, &client));
    EXPECT_EQ(client.right, 100);
    EXPECT_EQ(client.bottom, 30);
    DestroyWindow(parent);
}

struct Command
{
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Command> g_commands;

// Keeps the parameters of WM_COMMAND and still passes every message on, so the parent otherwise
// behaves like a default window.
LRESULT CALLBACK KeepCommands(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        g_commands.push_back({wParam, lParam});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Button, ClickPostedFromAnotherThreadSendsCommandToTheParent)
{
    std::vector<Command>& commands = g_commands;
    commands.clear();
    const TestClass testClass("ButtonParentTest", KeepCommands);
    ASSERT_NE(testClass.atom, 0);
    const HWND parent = CreateTopLevel("ButtonParentTest");
    const HWND button = CreateChild(parent, "BUTTON", 105, "press");

    BOOL posted = FALSE;
    // A posted message goes into the queue of the thread that owns the window, whichever thread
    // posts it. The join ensures it is there before the peek below.
    std::thread([&] { posted = PostMessageA(button, BM_CLICK, 0, 0); }).join();
    ASSERT_TRUE(posted);
    EXPECT_TRUE(commands.empty()); // handled only when the owner dispatches it

    MSG msg = {};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, button);
    EXPECT_EQ(msg.message, BM_CLICK);
    // Runs the button's own procedure, which answers BM_CLICK by sending WM_COMMAND straight to
    // the parent. Being sent and not posted, the command has been handled when this call returns,
    // with no further peek.
    DispatchMessageA(&msg);
    ASSERT_EQ(commands.size(), 1u);
    // The low word holds the child's id and the high word the notification. BN_CLICKED is 0, so
    // the whole value is 105; lParam holds the button's handle.
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(105, BN_CLICKED));
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(button));
    EXPECT_EQ(WindowText(button), "press");
    DestroyWindow(parent);
}

} // namespace
