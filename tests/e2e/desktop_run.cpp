// Runs a program on a desktop of its own and exits with the program's exit code. Windows and
// window lists on one desktop are apart from every other desktop's, so runs that share one
// Wine prefix (and its wineserver) cannot see or click each other's windows.
//   desktop_run <name> <width>x<height> <program> [arguments...]
//   desktop_run <name> root <program> [arguments...]
//   desktop_run <name> <width>x<height>     holds the desktop open until standard input
//                                           ends; prints "desktop <name> ready" once it stands
// Under Wine a desktop with a size is a virtual desktop: one X window of that size that draws
// the frames of the windows inside it. A "root" desktop has no such window: its windows go
// straight to the display, where the window manager frames them.
// The program inherits the standard handles. Whatever it starts stays in its job, and is ended
// with it. If the desktop's window goes away while the program runs (it was closed, or its
// process was killed), the program is closed as closing its own frame would close it. A
// desktop that desktop_run made is closed again before it exits, so that nothing of a run
// outlives it: not even Wine's process that draws the desktop.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app_process.h"

namespace
{

const char kDesktopSizes[] = "Software\\Wine\\Explorer\\Desktops";
constexpr DWORD kCloseBoundMs = 10000;

// One argument as CommandLineToArgvW and the C runtime will split it back out.
std::string Quoted(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument)
    {
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes double only in front of a quote.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(2 * backslashes, '\\');
    quoted.push_back('"');
    return quoted;
}

// The size Wine's desktop process gives the desktop when it makes the desktop window; it reads
// the value only then, so it is taken away again once the desktop stands. Without a size (a
// root desktop) there is nothing to set.
class DesktopSize
{
public:
    DesktopSize(const char* name, const char* size) : hKey(nullptr), valueName(name)
    {
        if (size == nullptr)
            return;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kDesktopSizes, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &hKey,
                            nullptr) != ERROR_SUCCESS)
        {
            hKey = nullptr;
            return;
        }
        RegSetValueExA(hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(size),
                       static_cast<DWORD>(std::strlen(size) + 1));
    }
    ~DesktopSize()
    {
        if (hKey == nullptr)
            return;
        RegDeleteValueA(hKey, valueName.c_str());
        RegCloseKey(hKey);
    }

    DesktopSize(const DesktopSize&) = delete;
    DesktopSize& operator=(const DesktopSize&) = delete;

private:
    HKEY hKey;
    std::string valueName;
};

// The process that draws a desktop's window (Wine's explorer.exe), watched so that its end
// is seen, and asked to close the desktop when the desktop is no longer needed.
class DesktopProcess
{
public:
    DesktopProcess() : hProcess(nullptr), hwndDesktop(nullptr) {}
    ~DesktopProcess()
    {
        if (hProcess != nullptr)
            CloseHandle(hProcess);
    }

    DesktopProcess(const DesktopProcess&) = delete;
    DesktopProcess& operator=(const DesktopProcess&) = delete;

    // For the desktop of the calling thread.
    void Watch(HWND hwnd)
    {
        DWORD processId = 0;
        hwndDesktop = hwnd;
        if (GetWindowThreadProcessId(hwnd, &processId) != 0 && processId != GetCurrentProcessId())
            hProcess = OpenProcess(SYNCHRONIZE, FALSE, processId);
    }

    // Null when it cannot be watched (on Windows the desktop window has no process of its own).
    HANDLE Handle() const { return hProcess; }

    // A desktop window that gets WM_CLOSE ends its process, and the desktop with it.
    void Close() const
    {
        if (hProcess == nullptr || WaitForSingleObject(hProcess, 0) == WAIT_OBJECT_0)
            return;
        PostMessageA(hwndDesktop, WM_CLOSE, 0, 0);
        WaitForSingleObject(hProcess, kCloseBoundMs);
    }

private:
    HANDLE hProcess;
    HWND hwndDesktop;
};

class Desktop
{
public:
    // Joins the desktop if it exists, else makes it.
    explicit Desktop(const char* name)
        : hDesk(OpenDesktopA(name, 0, FALSE, GENERIC_ALL)), made(false)
    {
        if (hDesk == nullptr)
        {
            hDesk = CreateDesktopA(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
            made = hDesk != nullptr;
        }
    }
    ~Desktop()
    {
        if (hDesk != nullptr)
            CloseDesktop(hDesk);
    }

    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool Made() const { return made; }
    HDESK Handle() const { return hDesk; }

    // Moves this thread onto the desktop and has the system make its desktop window now, before
    // any program runs there.
    HWND Enter() const { return hDesk != nullptr && SetThreadDesktop(hDesk) ? GetDesktopWindow() : nullptr; }

private:
    HDESK hDesk;
    bool made;
};

// A job for the program and whatever it starts, so that nothing it started outlives it.
class Job
{
public:
    Job() : hJob(CreateJobObjectA(nullptr, nullptr))
    {
        // On Windows, this ends them also when desktop_run itself is killed.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (hJob != nullptr)
            SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    ~Job()
    {
        if (hJob != nullptr)
            CloseHandle(hJob);
    }

    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    bool Assign(HANDLE hProcess) const { return hJob != nullptr && AssignProcessToJobObject(hJob, hProcess); }

    // Wine does not end a job's processes when the job's last handle closes, so it is done here.
    void EndTheRest() const
    {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
        if (hJob != nullptr &&
            QueryInformationJobObject(hJob, JobObjectBasicAccountingInformation, &accounting, sizeof(accounting),
                                      nullptr) &&
            accounting.ActiveProcesses > 0)
            TerminateJobObject(hJob, 1);
    }

private:
    HANDLE hJob;
};

BOOL CALLBACK PostCloseToVisible(HWND hwnd, LPARAM)
{
    DWORD processId = 0;
    GetWindowThreadProcessId(hwnd, &processId);
    if (processId != GetCurrentProcessId() && IsWindowVisible(hwnd))
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    return TRUE;
}

// What closing each window's frame does: WM_CLOSE to every visible top-level window there.
void CloseWindowsOn(HDESK hDesk)
{
    EnumDesktopWindows(hDesk, PostCloseToVisible, 0);
}

int HoldUntilInputEnds(const Desktop& desktop, const char* desktopName, const DesktopProcess& desktopProcess)
{
    // Whoever waits for the desktop to stand reads this line.
    std::printf("desktop %s ready\n", desktopName);
    std::fflush(stdout);
    const HANDLE hInput = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[64];
    DWORD read = 0;
    while (ReadFile(hInput, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    {
    }
    if (desktop.Made())
        desktopProcess.Close();
    return 0;
}

int Run(const Desktop& desktop, const char* desktopName, const DesktopProcess& desktopProcess, int argc,
        char** argv)
{
    std::string commandLine = Quoted(WindowsPath(argv[0]));
    for (int i = 1; i < argc; ++i)
    {
        commandLine += ' ';
        commandLine += Quoted(argv[i]);
    }

    const Job job;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.lpDesktop = const_cast<char*>(desktopName);
    PROCESS_INFORMATION info = {};
    // Started suspended, so that it is in the job before it can start anything of its own.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &info))
    {
        std::fprintf(stderr, "desktop_run: cannot start %s (error %lu)\n", argv[0], GetLastError());
        if (desktop.Made())
            desktopProcess.Close();
        return 127;
    }
    job.Assign(info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    HANDLE waits[2] = {info.hProcess, desktopProcess.Handle()};
    const DWORD count = waits[1] != nullptr ? 2 : 1;
    if (WaitForMultipleObjects(count, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1)
    {
        // The desktop's window is gone, and with it every frame on it.
        std::fprintf(stderr, "desktop_run: the window of the desktop %s went away; closing %s\n", desktopName,
                     argv[0]);
        CloseWindowsOn(desktop.Handle());
        if (WaitForSingleObject(info.hProcess, kCloseBoundMs) != WAIT_OBJECT_0)
        {
            std::fprintf(stderr, "desktop_run: %s did not close within %lu s; ending it\n", argv[0],
                         kCloseBoundMs / 1000);
            TerminateProcess(info.hProcess, 1);
            WaitForSingleObject(info.hProcess, kCloseBoundMs);
        }
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    job.EndTheRest();
    if (desktop.Made())
        desktopProcess.Close();
    // An exit status keeps only the low 8 bits; an exception code would come out as a small number.
    if (exitCode > 255)
        std::fprintf(stderr, "desktop_run: %s ended with exit code 0x%08lX\n", argv[0], exitCode);
    return static_cast<int>(exitCode);
}

} // namespace

int main(int argc, char** argv)
{
    int width = 0;
    int height = 0;
    const bool root = argc >= 3 && std::strcmp(argv[2], "root") == 0;
    if (argc < 3 || (!root && (std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)) ||
        (root && argc == 3))
    {
        std::fprintf(stderr, "usage: desktop_run <name> <width>x<height> [program [arguments...]]\n"
                             "       desktop_run <name> root program [arguments...]\n");
        return 2;
    }
    const Desktop desktop(argv[1]);
    DesktopProcess desktopProcess;
    {
        const DesktopSize size(argv[1], desktop.Made() && !root ? argv[2] : nullptr);
        const HWND hwndDesktop = desktop.Enter();
        if (hwndDesktop == nullptr)
        {
            std::fprintf(stderr, "desktop_run: cannot make the desktop %s (error %lu)\n", argv[1], GetLastError());
            return 125;
        }
        desktopProcess.Watch(hwndDesktop);
    }
    if (argc == 3)
        return HoldUntilInputEnds(desktop, argv[1], desktopProcess);
    return Run(desktop, argv[1], desktopProcess, argc - 3, argv + 3);
}
