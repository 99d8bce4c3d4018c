// The program's entry: start-up in a fixed order, the message loop, and an orderly shutdown.
#include <new>

#include "monitor/counter_monitor.h"
#include "monitor/main_window.h"
#include "race/shared_state.h"

namespace
{

// A made-up word: a class name only has to be unique, and one that no other program or system
// class uses lets a peer find exactly this window with FindWindowA.
const char kClassName[] = "mirvantol";
const char kTitle[] = "MultiThread example";

struct ControlSpec
{
    int id;
    const char* className;
    const char* text;
    DWORD style;
    int x, y, width, height;
};

constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_RIGHT;
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE;

// In the order they are made. The captions are Shift-JIS: half-width katakana for "counter".
const ControlSpec kControls[] = {
    {IDC_EQUAL_LABEL, "STATIC", "\xB6\xB3\xDD\xC0 == 10", kLabelStyle, 20, 20, 100, 30},           // ｶｳﾝﾀ == 10
    {IDC_UNEQUAL_LABEL, "STATIC", "\xB6\xB3\xDD\xC0 != 10", kLabelStyle, 20, 60, 100, 30},         // ｶｳﾝﾀ != 10
    {IDC_GUARD_BUTTON, "BUTTON", "\x94\x72\x91\xBC\x90\xA7\x8C\xE4 ON", kButtonStyle, 260, 20, 110, 30}, // 排他制御 ON
    {IDC_UNEQUAL_COUNT, "STATIC", "0", kLabelStyle, 140, 60, 100, 30},
    {IDC_EQUAL_COUNT, "STATIC", "0", kLabelStyle, 140, 20, 100, 30},
};

ATOM RegisterMainClass(HINSTANCE hInstance)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.style = 0;
    wc.lpfnWndProc = MainWndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kClassName;
    wc.hIconSm = LoadIconA(nullptr, IDI_WINLOGO);
    return RegisterClassExA(&wc);
}

void CreateControls(HWND hwndMain, HINSTANCE hInstance)
{
    for (const ControlSpec& control : kControls)
    {
        CreateWindowExA(0, control.className, control.text, control.style, control.x, control.y,
                        control.width, control.height, hwndMain,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), hInstance, nullptr);
    }
}

// Closes the mutex; the workers, which read g_mutex, have ended or never started.
void DeleteMutex()
{
    delete SharedLoad(g_mutex);
    SharedStore(g_mutex, static_cast<MutexLock*>(nullptr));
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/, int nCmdShow)
{
    if (RegisterMainClass(hInstance) == 0)
        return 0;

    SharedStore(g_mutex, new (std::nothrow) MutexLock);

    HWND hwndMain = CreateWindowExA(0, kClassName, kTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                    CW_USEDEFAULT, 400, 150, nullptr, nullptr, hInstance, nullptr);
    if (hwndMain == nullptr)
    {
        // No window means nothing could ever end the message loop: stop here, before any
        // worker exists, and say that the program did not run.
        DeleteMutex();
        return 1;
    }

    g_monitor = new (std::nothrow) CounterMonitor(hwndMain);

    CreateControls(hwndMain, hInstance);
    if (g_monitor != nullptr)
    {
        // Looked up one by one, in the order the controls were made: as arguments of one call
        // the compiler would choose the order, and the explorer would see another program.
        HWND hwndGuardButton = GetDlgItem(hwndMain, IDC_GUARD_BUTTON);
        HWND hwndUnequalCount = GetDlgItem(hwndMain, IDC_UNEQUAL_COUNT);
        HWND hwndEqualCount = GetDlgItem(hwndMain, IDC_EQUAL_COUNT);
        g_monitor->SetControls(hwndEqualCount, hwndUnequalCount, hwndGuardButton);
    }

    ShowWindow(hwndMain, nCmdShow);
    UpdateWindow(hwndMain);

    // GetMessageA returns -1 when it fails; looping on "non-zero" would then spin for ever.
    MSG msg = {};
    BOOL result;
    while ((result = GetMessageA(&msg, nullptr, 0, 0)) != 0 && result != -1)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }

    // After a failed GetMessageA the window still stands: take it down first, as a close
    // would, so that no window outlives the workers that report to it.
    if (result == -1 && IsWindow(hwndMain))
        DestroyWindow(hwndMain);

    // The window is gone by now; the workers may still be posting, and their posts are lost.
    delete g_monitor;
    g_monitor = nullptr;
    DeleteMutex();

    return result == -1 ? 1 : static_cast<int>(msg.wParam);
}
