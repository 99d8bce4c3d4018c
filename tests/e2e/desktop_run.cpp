// Runs a program on a desktop of its own and exits with the program's exit code. Windows and
// window lists on one desktop are apart from every other desktop's, so runs that share one
// Wine prefix (and its wineserver) cannot see or click each other's windows. Under Wine a
// desktop whose size is set in the registry is a virtual desktop: one X window of that size
// that draws the frames of the windows inside it.
//   desktop_run <name> <width>x<height> <program> [arguments...]
//   desktop_run <name> <width>x<height>     holds the desktop open until standard input
//                                           ends; prints "desktop <name> ready" once it stands
// The program inherits the standard handles. It is ended with desktop_run, whatever ends it.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app_process.h"

namespace
{

const char kDesktopSizes[] = "Software\\Wine\\Explorer\\Desktops";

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
// the value only then, so it is taken away again once the desktop stands.
class DesktopSize
{
public:
    DesktopSize(const char* name, const char* size) : hKey(nullptr), valueName(name)
    {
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

class Desktop
{
public:
    explicit Desktop(const char* name) : hDesk(CreateDesktopA(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr)) {}
    ~Desktop()
    {
        if (hDesk != nullptr)
            CloseDesktop(hDesk);
    }

    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Moves this thread onto the desktop and has the system make its desktop window now, before
    // any program runs there.
    bool Enter() const { return hDesk != nullptr && SetThreadDesktop(hDesk) && GetDesktopWindow() != nullptr; }

private:
    HDESK hDesk;
};

// A job that ends its processes when its last handle closes, as it does when this process
// ends in any way.
class KillOnCloseJob
{
public:
    KillOnCloseJob() : hJob(CreateJobObjectA(nullptr, nullptr))
    {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (hJob != nullptr)
            SetInformationJobObject(hJob, JobObjectExtendedLimitInformation, &limits, sizeof(limits));
    }
    ~KillOnCloseJob()
    {
        if (hJob != nullptr)
            CloseHandle(hJob);
    }

    KillOnCloseJob(const KillOnCloseJob&) = delete;
    KillOnCloseJob& operator=(const KillOnCloseJob&) = delete;

    bool Assign(HANDLE hProcess) const { return hJob != nullptr && AssignProcessToJobObject(hJob, hProcess); }

private:
    HANDLE hJob;
};

int HoldUntilInputEnds(const char* desktopName)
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
    return 0;
}

int Run(const char* desktopName, int argc, char** argv)
{
    std::string commandLine = Quoted(WindowsPath(argv[0]));
    for (int i = 1; i < argc; ++i)
    {
        commandLine += ' ';
        commandLine += Quoted(argv[i]);
    }

    KillOnCloseJob job;
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.lpDesktop = const_cast<char*>(desktopName);
    PROCESS_INFORMATION info = {};
    // Started suspended, so that it is in the job before it can start anything of its own.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &info))
    {
        std::fprintf(stderr, "desktop_run: cannot start %s (error %lu)\n", argv[0], GetLastError());
        return 127;
    }
    job.Assign(info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    return static_cast<int>(exitCode);
}

} // namespace

int main(int argc, char** argv)
{
    int width = 0;
    int height = 0;
    if (argc < 3 || std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
    {
        std::fprintf(stderr, "usage: desktop_run <name> <width>x<height> [program [arguments...]]\n");
        return 2;
    }
    const Desktop desktop(argv[1]);
    {
        const DesktopSize size(argv[1], argv[2]);
        if (!desktop.Enter())
        {
            std::fprintf(stderr, "desktop_run: cannot make the desktop %s (error %lu)\n", argv[1], GetLastError());
            return 125;
        }
    }
    if (argc == 3)
        return HoldUntilInputEnds(argv[1]);
    return Run(argv[1], argc - 3, argv + 3);
}
