// Window classes: registration, lookup by name or atom, and removal.
#include <algorithm>

#include "platform/host/host_state.h"

namespace host
{

bool SameTextIgnoringCase(const std::string& a, const char* b)
{
    const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
    {
        const auto left = static_cast<unsigned char>(a[i]);
        const auto right = static_cast<unsigned char>(b[i]);
        if (lower(left) != lower(right))
            return false;
        // A second byte stands for itself, whatever letter it looks like.
        if (IsLeadByte(left) && i + 1 < a.size() && b[i + 1] != '\0')
        {
            ++i;
            if (a[i] != b[i])
                return false;
        }
    }
    return i == a.size() && b[i] == '\0';
}

namespace
{

WindowClass* FindClassAmongLocked(LPCSTR nameOrAtom, bool system)
{
    const bool byAtom = IS_INTRESOURCE(nameOrAtom);
    for (const auto& windowClass : State().classes)
    {
        if (windowClass->system != system)
            continue;
        if (byAtom ? windowClass->atom == LOWORD(reinterpret_cast<ULONG_PTR>(nameOrAtom))
                   : SameTextIgnoringCase(windowClass->name, nameOrAtom))
            return windowClass.get();
    }
    return nullptr;
}

} // namespace

WindowClass* FindClassLocked(LPCSTR nameOrAtom)
{
    if (nameOrAtom == nullptr)
        return nullptr;
    // The process's own classes first: a local "Static" stands in for the system's in this process.
    if (WindowClass* local = FindClassAmongLocked(nameOrAtom, false))
        return local;
    return FindClassAmongLocked(nameOrAtom, true);
}

ATOM FreeAtom(const HostState& state)
{
    // Class atoms come from 0xC000 to 0xFFFF; as on Windows, an unregistered class's atom is
    // free again, so registering and unregistering never runs out.
    for (unsigned atom = 0xC000; atom <= 0xFFFF; ++atom)
    {
        const bool used = std::any_of(state.classes.begin(), state.classes.end(),
                                      [atom](const auto& windowClass) { return windowClass->atom == atom; });
        if (!used)
            return static_cast<ATOM>(atom);
    }
    return 0;
}

} // namespace host

using namespace host;

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass)
{
    if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXA) || windowClass->lpfnWndProc == nullptr ||
        windowClass->lpszClassName == nullptr || IS_INTRESOURCE(windowClass->lpszClassName) ||
        windowClass->lpszClassName[0] == '\0')
    {
        Fail(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Lock lock(State().lock);
    if (FindClassAmongLocked(windowClass->lpszClassName, false) != nullptr)
    {
        Fail(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    const ATOM free = FreeAtom(State());
    if (free == 0)
    {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    auto registered = std::make_unique<WindowClass>();
    registered->name = windowClass->lpszClassName;
    registered->atom = free;
    registered->procedure = windowClass->lpfnWndProc;
    registered->hInstance = windowClass->hInstance;
    const ATOM atom = registered->atom;
    State().classes.push_back(std::move(registered));
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE /*hInstance*/)
{
    Lock lock(State().lock);
    // Only the process's own: the system's classes are not its to take away.
    WindowClass* windowClass = className != nullptr ? FindClassAmongLocked(className, false) : nullptr;
    if (windowClass == nullptr)
        return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    if (windowClass->windowCount > 0)
        return Fail(ERROR_CLASS_HAS_WINDOWS);
    auto& classes = State().classes;
    classes.erase(std::find_if(classes.begin(), classes.end(),
                               [windowClass](const auto& entry) { return entry.get() == windowClass; }));
    return TRUE;
}
