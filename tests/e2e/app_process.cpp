#include "app_process.h"

#include <vector>

#include "wait.h"

AppProcess::AppProcess(const std::string& exePath)
    : hProcess(nullptr), hThread(nullptr), processId(0), startTicks(0)
{
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    // CreateProcessA may write into the command line, so it gets a copy of its own.
    std::vector<char> commandLine(exePath.begin(), exePath.end());
    commandLine.insert(commandLine.begin(), '"');
    commandLine.push_back('"');
    commandLine.push_back('\0');
    const LONGLONG beforeStart = NowTicks();
    if (CreateProcessA(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &info))
    {
        startTicks = beforeStart;
        hProcess = info.hProcess;
        hThread = info.hThread;
        processId = info.dwProcessId;
    }
}

AppProcess::~AppProcess()
{
    if (hProcess == nullptr)
        return;
    if (!WaitForExit(0))
    {
        // A test that failed half-way leaves the program running: close it as a user would,
        // and if it does not go, end it, so that no run ever leaves a process behind.
        if (HWND hwnd = FindVisibleWindowOf(processId))
            PostMessageA(hwnd, WM_CLOSE, 0, 0);
        if (!WaitForExit(10000))
        {
            TerminateProcess(hProcess, 3);
            WaitForExit(10000);
        }
    }
    CloseHandle(hThread);
    CloseHandle(hProcess);
}

HWND AppProcess::WaitForMainWindow(DWORD timeoutMs) const
{
    HWND hwnd = nullptr;
    // A null window is the caller's to report, with Seen().
    WaitUntil(
        "a visible window", [&] { return (hwnd = FindVisibleWindowOf(processId)) != nullptr || WaitForExit(0); },
        [] { return std::string(); }, timeoutMs);
    return hwnd;
}

std::string AppProcess::Seen() const
{
    if (hProcess == nullptr)
        return "the process was never started";
    if (!WaitForExit(0))
        return "the process still runs";
    return "the process has ended with exit code " + std::to_string(ExitCode());
}

bool AppProcess::WaitForExit(DWORD timeoutMs) const
{
    return hProcess != nullptr && WaitForSingleObject(hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD AppProcess::ExitCode() const
{
    DWORD code = STILL_ACTIVE;
    if (hProcess != nullptr)
        GetExitCodeProcess(hProcess, &code);
    return code;
}

namespace
{

struct WindowSearch
{
    DWORD processId;
    HWND hwndFound;
};

BOOL CALLBACK MatchVisibleWindow(HWND hwnd, LPARAM lParam)
{
    WindowSearch* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->processId && IsWindowVisible(hwnd))
    {
        search->hwndFound = hwnd;
        return FALSE;
    }
    return TRUE;
}

} // namespace

HWND FindVisibleWindowOf(DWORD processId)
{
    WindowSearch search = {processId, nullptr};
    EnumWindows(MatchVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.hwndFound;
}

std::string WindowsPath(const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return path;
    // Wine's own conversion, found at run time so the same exe still loads on Windows.
    using ToDosName = WCHAR*(CDECL*)(const char*);
    const auto toDosName = reinterpret_cast<ToDosName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (toDosName != nullptr)
    {
        if (WCHAR* dosName = toDosName(path.c_str()))
        {
            char converted[MAX_PATH * 4] = {};
            WideCharToMultiByte(CP_ACP, 0, dosName, -1, converted, sizeof(converted), nullptr, nullptr);
            HeapFree(GetProcessHeap(), 0, dosName);
            return converted;
        }
    }
    std::string dosPath = "Z:" + path;
    for (char& c : dosPath)
    {
        if (c == '/')
            c = '\\';
    }
    return dosPath;
}
