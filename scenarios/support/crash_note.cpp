#include "scenarios/support/crash_note.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

// Weak: in a build without a sanitizer there is no such call, and the address is null.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace
{

struct Note
{
    char text[8192];
    std::size_t length;
};

// Two, so that the next text can be written while a handler may still be reading the last.
Note g_notes[2];
int g_lastWritten = 1;
std::atomic<const Note*> g_current{nullptr};

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_previous[NSIG];

// Writes the note, once: the first of the hooks that sees the death takes it.
void Say()
{
    const Note* const note = g_current.exchange(nullptr);
    if (note == nullptr)
        return;
    std::size_t written = 0;
    while (written < note->length)
    {
        const ssize_t step = write(STDERR_FILENO, note->text + written, note->length - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return;
        written += static_cast<std::size_t>(step);
    }
}

void OnFatalSignal(int signal, siginfo_t* info, void* /*context*/)
{
    Say();
    // Hand on to whoever handled it before us: a sanitizer, which reports and ends the process,
    // or the default action. A fault comes back by itself when its instruction runs again; a
    // signal that was sent (abort, raise) is sent again, and arrives once this handler returns.
    sigaction(signal, &g_previous[signal], nullptr);
    if (info == nullptr || info->si_code <= 0)
        raise(signal);
}

void Install()
{
    const bool sanitized = __sanitizer_set_death_callback != nullptr;
    if (sanitized)
        __sanitizer_set_death_callback(Say);
    struct sigaction action = {};
    action.sa_sigaction = OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : kFatalSignals)
    {
        // The sanitizers report these faults themselves and then call the death callback; a
        // handler in front of theirs garbles TSan's report.
        if (sanitized && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE))
            continue;
        sigaction(signal, &action, &g_previous[signal]);
    }
}

} // namespace

// Called by UBSan and by TSan at each report they make, when the program defines them; UBSan
// in a build with ASan has a death callback of its own, which the one above does not reach.
extern "C" void __ubsan_on_report()
{
    Say();
}

extern "C" void __tsan_on_report(const void* /*report*/)
{
    Say();
}

void SetCrashNote(const std::string& text)
{
    static const bool installed = (Install(), true);
    (void)installed;
    g_lastWritten = 1 - g_lastWritten;
    Note* const next = &g_notes[g_lastWritten];
    next->length = std::min(text.size(), sizeof(next->text));
    std::memcpy(next->text, text.data(), next->length);
    g_current.store(next);
}

void ClearCrashNote()
{
    g_current.store(nullptr);
}
