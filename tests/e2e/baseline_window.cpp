// The least Win32 window program: the same class, title and size as the example, with no
// threads and no controls. The live figures measure it beside the example, so that what
// Wine itself costs for a window cancels out.
#include <windows.h>

namespace
{

LRESULT CALLBACK BaselineWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY)
    {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow)
{
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = BaselineWndProc;
    wc.hInstance = hInstance;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = "mirvantol";
    wc.hIconSm = LoadIconA(nullptr, IDI_WINLOGO);
    if (RegisterClassExA(&wc) == 0)
        return 0;

    HWND hwnd = CreateWindowExA(0, "mirvantol", "MultiThread example", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 400, 150, nullptr, nullptr, hInstance, nullptr);
    if (hwnd == nullptr)
        return 1;
    ShowWindow(hwnd, nCmdShow);
    UpdateWindow(hwnd);

    MSG msg = {};
    BOOL result;
    while ((result = GetMessageA(&msg, nullptr, 0, 0)) != 0 && result != -1)
    {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return result == -1 ? 1 : static_cast<int>(msg.wParam);
}
