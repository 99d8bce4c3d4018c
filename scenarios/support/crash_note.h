// A few lines for the output if the process dies: a sanitizer's report or a fatal signal
// ends a run before it can say what it was doing. The text is prepared in advance; the handlers
// only write it to stderr with write(2), which is safe in a signal handler, once per text. Host
// builds only.
#pragma once

#include <string>

// From now until the next call, or ClearCrashNote, a death of the process writes `text`. The
// first call installs the handlers: the sanitizers' report hooks and death callback, and
// handlers of SIGABRT and SIGILL (and, where no sanitizer reports them, of SIGSEGV, SIGBUS and
// SIGFPE) that hand the signal on to whoever handled it before.
void SetCrashNote(const std::string& text);
void ClearCrashNote();
