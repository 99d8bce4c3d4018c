// The stand-in's own state: every table behind one lock. Internal to platform/host.
//
// Rules: functions named ...Locked expect the caller to hold State().lock; no window
// procedure or other callback is ever called with the lock held, since they call back in.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/host_hooks.h"
#include "platform/host/kinds.h"
#include "platform/host/operations.h"
#include "platform/host/win32_host.h"

namespace host
{

// One kernel object. A handle holds a reference; a running thread holds one to its own object.
// What a wait on it does, and what that touches, each kind says for itself (mutex.cpp, event.cpp,
// threads.cpp).
class KernelObject
{
public:
    explicit KernelObject(Kind kind) : kind(kind) {}
    virtual ~KernelObject() = default;

    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    // Whether a wait by thread `self` would return now.
    virtual bool SignalledForLocked(DWORD self) const = 0;
    // A wait by `self` that found it signalled: what that does to it, and the wait's result
    // (WAIT_OBJECT_0, or WAIT_ABANDONED).
    virtual DWORD TakeLocked(DWORD self) = 0;
    // Whether a wait that gets it changes it (a mutex, an auto-reset event), or only looks.
    virtual bool TakenByAWaitLocked() const = 0;
    // Whether a wait that has to wait has looked at it: a mutex found held or an event found
    // clear, which another thread's take or reset could have made so. A join that has to wait
    // has seen nothing: it goes on only after the end, which it needs anyway.
    virtual bool SeenByAWaitThatWaitsLocked() const = 0;
    // The thing that a wait on it, a signal or a close of its handle touches, for the
    // dependency relation.
    virtual std::uintptr_t KeyLocked(HANDLE handle) const = 0;
    // The thread that a wait on it waits for, in the replay's numbering (a mutex's owner, a
    // thread itself), or -1.
    virtual int WaitedThreadLocked() const = 0;
    // SignalObjectAndWait's signal: what it does, as the trace keeps it; false (with the last
    // error set) for a kind that cannot be signalled so.
    virtual bool SignalLocked(DWORD self, ExploreOp& op) = 0;

    const Kind kind;
};

struct WindowClass
{
    std::string name;
    ATOM atom = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE hInstance = nullptr;
    int windowCount = 0;
    // A system class ("Static", "Button"): found after the process's own, never unregistered.
    bool system = false;
};

struct Window
{
    HWND hwnd = nullptr;
    WindowClass* windowClass = nullptr;
    WNDPROC procedure = nullptr;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    INT_PTR id = 0;
    LONG_PTR userData = 0;
    HINSTANCE hInstance = nullptr;
    Window* parent = nullptr;
    bool messageOnly = false;
    bool destroying = false;
    // In creation order, which is also the order GetWindow walks them.
    std::vector<Window*> children;
    DWORD ownerThread = 0;
    // Relative to the parent's client area; on the screen for top-level windows.
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A message another thread sent to one of the queue's windows; its sender waits for `done`.
struct SentMessage
{
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD sender = 0;
    LRESULT result = 0;
    bool done = false;
};

struct MessageQueue
{
    std::deque<MSG> posted;
    // Sent by other threads, not yet handled: handled before any posted message.
    std::deque<std::shared_ptr<SentMessage>> sent;
    bool quitPosted = false;
    int quitCode = 0;
    // GetQueueStatus's "added since the last look" bits.
    UINT added = 0;
};

struct HostState
{
    std::mutex lock;
    // Notified whenever something that a thread may be waiting for has changed: a kernel object
    // signalled, a message posted or sent, a reply given, a thread resumed (world.h).
    std::condition_variable changed;

    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> handles;
    std::uintptr_t nextHandle = 0x40;
    // Closed handle values, the latest last: the next handle made takes the latest one again.
    std::vector<std::uintptr_t> freeHandles;
    // What each closed value named last (its kind and its key), until the value names another
    // object or the next replay begins: a use that fails on the closed value is still about that
    // object (handles.cpp).
    std::unordered_map<std::uintptr_t, std::pair<Kind, std::uintptr_t>> closedNames;

    std::vector<std::unique_ptr<WindowClass>> classes;

    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    // Top-level windows (not message-only), the newest first as in the z-order.
    std::vector<Window*> topLevels;
    std::uintptr_t nextWindow = 0x10010;

    std::unordered_map<DWORD, std::unique_ptr<MessageQueue>> queues;

    int faults[4] = {};
};

// Made on first use and never destroyed, so that threads still running while the process
// exits find it intact.
HostState& State();

// The stand-in's lock. It knows which system thread holds it, so that the explorer can tell a
// scheduling point reached with it held (world.h): under the explorer the next thread would run
// on the same system thread and wait on it for good.
class Lock
{
public:
    explicit Lock(std::mutex& mutex) : held(mutex) { Holder() = std::this_thread::get_id(); }
    ~Lock()
    {
        if (held.owns_lock())
            Holder() = std::thread::id();
    }

    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock()
    {
        held.lock();
        Holder() = std::this_thread::get_id();
    }
    void unlock()
    {
        Holder() = std::thread::id();
        held.unlock();
    }
    // For a condition variable, which lets it go while it waits; the waiting thread does not
    // switch meanwhile.
    std::unique_lock<std::mutex>& Held() { return held; }

    // Whether the calling system thread holds the stand-in's lock now.
    static bool HeldHere() { return Holder().load() == std::this_thread::get_id(); }

private:
    static std::atomic<std::thread::id>& Holder();
    std::unique_lock<std::mutex> held;
};

// Sets the calling thread's last error; returns false so failures read `return Fail(...)`.
bool Fail(DWORD error);
// True (and one fewer left) when the next call of that operation is to fail.
bool TakeFaultLocked(HostFault fault);

// The calling thread's id (world.h keeps its record).
DWORD CurrentThreadId();
// Wakes every system thread that waits for a change (world.h): called with the lock held.
inline void ChangedLocked()
{
    State().changed.notify_all();
}

std::shared_ptr<KernelObject> FindObjectLocked(HANDLE handle);
// The object behind the handle if it is of that kind.
std::shared_ptr<KernelObject> FindKindLocked(HANDLE handle, Kind kind);
HANDLE AddObjectLocked(std::shared_ptr<KernelObject> object);
// Takes the handle out of the table and frees its value; returns the object's reference.
std::shared_ptr<KernelObject> RemoveHandleLocked(HANDLE handle);
// What a closed handle named last, as the kind and key its uses touched; null for a value that
// was never closed, or names another object now. A use that fails on a closed handle touches
// it too (a look), so that what the use touches is the same whether it came before the close
// or after it: it is dependent on the steps that change that object either way.
const std::pair<Kind, std::uintptr_t>* ClosedNameLocked(HANDLE handle);
// A replay starts with nothing closed.
void ForgetClosedHandles();
// A thread that ends leaves the mutexes it holds abandoned (mutex.cpp).
void AbandonMutexesLocked(DWORD threadId);

Window* FindWindowLocked(HWND hwnd);
// Removes, with no message, every window of that thread (and the children of those windows).
void ForgetThreadWindowsLocked(DWORD threadId);
bool IsDescendantLocked(const Window* ancestor, const Window* window);

MessageQueue& QueueOfLocked(DWORD threadId);
MessageQueue* FindQueueLocked(DWORD threadId);
// A window that goes takes its posted messages with it, and the sends to it return 0.
void RemovePostedLocked(DWORD threadId, HWND hwnd);
// A thread that ends takes its queue with it; the sends to it return 0.
void ForgetQueueLocked(DWORD threadId);
// SendMessageA without its scheduling point. The stand-in's own sends (creation, a button's
// WM_COMMAND) happen inside one step of the thread, as on Windows.
LRESULT SendNow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// What a call built on SendMessageA sends (GetWindowTextA, SetWindowTextA): to a window of
// another thread, a scheduling point like SendMessageA itself.
LRESULT SendFromCall(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Without regard to case, as Windows compares class names and FindWindowA titles: Latin letters
// only, and never the second byte of a double-byte character.
bool SameTextIgnoringCase(const std::string& a, const char* b);
// The process's own class of that name or atom, else the system's.
WindowClass* FindClassLocked(LPCSTR nameOrAtom);
// The lowest class atom no class has now; 0 when all are taken.
ATOM FreeAtom(const HostState& state);
// The built-in "Static" and "Button" classes, there from the start.
void RegisterPredefinedClasses(HostState& state);

// Copies text into a caller's buffer of `size` bytes, always zero-terminated and never cutting a
// double-byte character; returns the number of bytes copied before the zero.
int CopyText(const std::string& text, char* buffer, std::size_t size);
// Whether the byte starts a double-byte character in the ANSI code page (932, as GetACP says).
bool IsLeadByte(unsigned char byte);

} // namespace host
