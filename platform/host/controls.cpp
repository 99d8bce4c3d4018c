// The predefined control classes: "Static" keeps a text, "Button" turns BM_CLICK into the
// WM_COMMAND a click sends to its parent.
#include "platform/host/host_state.h"

namespace host
{

namespace
{

LRESULT CALLBACK StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == BM_CLICK)
    {
        if ((GetWindowLongA(hwnd, GWL_STYLE) & WS_DISABLED) != 0)
            return 0;
        const HWND hwndParent = GetParent(hwnd);
        const LONG_PTR id = GetWindowLongPtrA(hwnd, GWLP_ID);
        if (hwndParent != nullptr)
            SendNow(hwndParent, WM_COMMAND, MAKEWPARAM(static_cast<DWORD_PTR>(id), BN_CLICKED),
                         reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void AddPredefined(HostState& state, const char* name, WNDPROC procedure)
{
    auto windowClass = std::make_unique<WindowClass>();
    windowClass->name = name;
    windowClass->atom = FreeAtom(state);
    windowClass->procedure = procedure;
    windowClass->system = true;
    state.classes.push_back(std::move(windowClass));
}

} // namespace

void RegisterPredefinedClasses(HostState& state)
{
    // Spelt as Windows reports them through GetClassNameA.
    AddPredefined(state, "Static", StaticProc);
    AddPredefined(state, "Button", ButtonProc);
}

} // namespace host
