// Runs a command in a process group of its own, and ends with it everything it started.
//
//   run_group [--watch NAME]... [--report FILE] -- COMMAND [ARGUMENT...]
//
// Wine starts every Windows process as an orphan (it forks twice), so the shell that started
// a Wine program can neither wait for the programs that it starts nor learn how they ended;
// and Wine reports a process that a signal killed, or whose X connection broke, as having
// exited with code 0. This helper is the "subreaper" of the command: such orphans become its
// children, it reaps them and keeps how each watched program (by its process name, which Wine
// sets from the file name) ended. The command and all it starts stay in one process group;
// Wine's own shared processes (the wineserver and its services) leave it, and are never
// touched.
//
// The command's output passes through the helper. Wine's shared processes, when the command
// is the one that starts them, inherit its output and keep it open for as long as they live;
// the caller's own output ends with the helper all the same. Once the helper has been asked to
// end the group, Xlib's report that a program lost its display is left out: a Wine program on
// its way out may print it while its display still runs (seen after one Ctrl-C, about one run
// in fifty on a busy machine), and it would read as if the display had gone first.
//
// The helper ends when the command has ended and nothing is left in its group: what is left a
// few seconds after the command is ended (SIGTERM, then SIGKILL). SIGTERM, SIGINT or SIGHUP
// to the helper, or the end of its parent, ends the group the same way; a second one ends it
// at once with SIGKILL. The helper is in no terminal's foreground group, so Ctrl-C reaches
// only the script that started it, which decides.
//
// Exit status: the command's, as a shell reports it (128 + the signal that killed it). The
// report file (which the caller makes) gets one line per watched program that ended:
// "<NAME> exit <code>" or "<NAME> signal <number>".
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{

// Time the group gets to end by itself after the command, and then to obey SIGTERM.
constexpr long long kLingerMs = 3000;
constexpr long long kTermMs = 5000;
constexpr int kTickMs = 50;
// A Linux process name keeps at most this many characters.
constexpr std::size_t kNameLength = 15;

long long NowMs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// The name of a process, also while it is a zombie.
std::string ProcessName(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return "";
    return line.substr(open + 1, close - open - 1);
}

bool GroupAlive(pid_t group)
{
    return kill(-group, 0) == 0 || errno == EPERM;
}

int ShellStatus(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

std::string Describe(int status)
{
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// One of the command's output streams, copied to ours as it comes.
class Relay
{
public:
    Relay(int readEnd, int target) : fd(readEnd), targetFd(target) { fcntl(fd, F_SETFL, O_NONBLOCK); }
    ~Relay() { CloseInput(); }

    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    int Fd() const { return fd; }

    // From now on whole lines only, less Xlib's report that a program lost its display: a
    // program being ended may say so on its way out, and that is no news to whoever ended it.
    void DropDisplayFarewells() { filtering = true; }

    // Copies what is there now; closes the stream at its end.
    void Pump()
    {
        char buffer[65536];
        while (fd >= 0)
        {
            const ssize_t got = read(fd, buffer, sizeof(buffer));
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
                CloseInput();
            if (got <= 0)
                return;
            if (!filtering)
            {
                Write(buffer, static_cast<std::size_t>(got));
                continue;
            }
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t start = 0;
            for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
            {
                if (!IsDisplayFarewell(pending.substr(start, end - start)))
                    Write(pending.data() + start, end + 1 - start);
            }
            pending.erase(0, start);
        }
    }

    // A last line without its newline.
    void Flush()
    {
        if (!IsDisplayFarewell(pending))
            Write(pending.data(), pending.size());
        pending.clear();
    }

private:
    // Xlib's words when its connection ends: "X connection to :0 broken (...)", or "XIO:  fatal
    // IO error ..." and the line "      after N requests (...)" under it.
    static bool IsDisplayFarewell(const std::string& line)
    {
        const std::size_t text = line.find_first_not_of(' ');
        return line.rfind("X connection to ", 0) == 0 || line.rfind("XIO: ", 0) == 0 ||
               (text != std::string::npos && text > 0 && line.compare(text, 6, "after ") == 0 &&
                line.find(" requests (") != std::string::npos);
    }

    // A reader of ours that went away loses the rest; the command goes on.
    void Write(const char* data, std::size_t size)
    {
        for (std::size_t done = 0; done < size;)
        {
            const ssize_t wrote = write(targetFd, data + done, size - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                break;
            done += static_cast<std::size_t>(wrote);
        }
    }

    void CloseInput()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    int fd;
    int targetFd;
    bool filtering = false;
    std::string pending;
};

int Usage()
{
    std::fprintf(stderr, "usage: run_group [--watch NAME]... [--report FILE] -- COMMAND [ARGUMENT...]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> watched;
    std::string reportPath;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
    {
        if (std::strcmp(argv[i], "--watch") == 0 && i + 1 < argc)
            watched.push_back(std::string(argv[++i]).substr(0, kNameLength));
        else if (std::strcmp(argv[i], "--report") == 0 && i + 1 < argc)
            reportPath = argv[++i];
        else
            return Usage();
    }
    if (i + 1 >= argc)
        return Usage();
    char** command = argv + i + 1;

    const pid_t parent = getppid();
    // A session of its own: no terminal's signals reach the helper or the command.
    setsid();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::signal(SIGPIPE, SIG_IGN);

    sigset_t handled;
    sigemptyset(&handled);
    for (int signal : {SIGCHLD, SIGTERM, SIGINT, SIGHUP})
        sigaddset(&handled, signal);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &handled, &previous);
    const int signals = signalfd(-1, &handled, SFD_CLOEXEC | SFD_NONBLOCK);

    int outPipe[2];
    int errPipe[2];
    if (signals < 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
    {
        std::perror("run_group");
        return 1;
    }
    const pid_t child = fork();
    if (child < 0)
    {
        std::perror("run_group: fork");
        return 1;
    }
    if (child == 0)
    {
        // A shell starts a background command with SIGINT and SIGQUIT ignored; Wine needs them.
        for (int signal : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP})
            std::signal(signal, SIG_DFL);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        setpgid(0, 0);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execvp(command[0], command);
        std::fprintf(stderr, "run_group: cannot run %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    setpgid(child, child);
    close(outPipe[1]);
    close(errPipe[1]);
    Relay out(outPipe[0], STDOUT_FILENO);
    Relay err(errPipe[0], STDERR_FILENO);

    std::map<std::string, int> endings;
    int childStatus = 0;
    bool childDone = false;
    int requests = getppid() != parent ? 1 : 0;
    long long deadline = requests > 0 ? NowMs() : -1;
    if (requests > 0)
        err.DropDisplayFarewells();
    bool termSent = false;
    bool killSent = false;

    for (;;)
    {
        siginfo_t info = {};
        while (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0)
        {
            const pid_t pid = info.si_pid;
            const std::string name = ProcessName(pid);
            int status = 0;
            if (waitpid(pid, &status, 0) != pid)
                continue;
            if (pid == child)
            {
                childStatus = status;
                childDone = true;
                if (deadline < 0)
                    deadline = NowMs() + kLingerMs;
            }
            for (const std::string& program : watched)
            {
                if (name == program)
                    endings[program] = status;
            }
        }
        if (childDone && !GroupAlive(child))
            break;

        if (requests > 1 && !killSent)
        {
            kill(-child, SIGKILL);
            killSent = true;
        }
        if (deadline >= 0 && NowMs() >= deadline)
        {
            if (!termSent)
            {
                kill(-child, SIGTERM);
                termSent = true;
                deadline = NowMs() + kTermMs;
            }
            else if (!killSent)
            {
                kill(-child, SIGKILL);
                killSent = true;
                deadline = -1;
            }
        }

        pollfd watches[3] = {{signals, POLLIN, 0}, {out.Fd(), POLLIN, 0}, {err.Fd(), POLLIN, 0}};
        if (poll(watches, 3, kTickMs) > 0)
        {
            out.Pump();
            err.Pump();
            signalfd_siginfo signal = {};
            while (read(signals, &signal, sizeof(signal)) == static_cast<ssize_t>(sizeof(signal)))
            {
                const int number = static_cast<int>(signal.ssi_signo);
                if ((number == SIGTERM || number == SIGINT || number == SIGHUP) && ++requests == 1)
                {
                    deadline = NowMs();
                    err.DropDisplayFarewells();
                }
            }
        }
    }
    out.Pump();
    err.Pump();
    err.Flush();

    // Into the file the caller made: one that the caller has already removed (it ended first)
    // is not made again.
    const int report = reportPath.empty() ? -1 : open(reportPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (report >= 0)
    {
        std::string lines;
        for (const auto& [program, status] : endings)
            lines += program + ' ' + Describe(status) + '\n';
        if (write(report, lines.data(), lines.size()) < 0)
            std::perror("run_group: report");
        close(report);
    }
    return ShellStatus(childStatus);
}
