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
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/host_hooks.h"
#include "platform/host/win32_host.h"

namespace host
{

enum class ObjectKind
{
    Mutex,
    Event,
    Thread,
};

// One kernel object. A handle holds a reference; a running thread holds one to its own object.
struct KernelObject
{
    explicit KernelObject(ObjectKind kind) : kind(kind) {}

    ObjectKind kind;

    // Mutex: the owning thread (0 = free) and how many times it has taken the mutex. As on
    // Windows, a release with threads blocked on it hands it to one of them at once, so a free
    // mutex has no waiters. Which one: the longest waiting here; Windows promises no order.
    DWORD owner = 0;
    unsigned recursion = 0;
    bool abandoned = false;
    std::deque<DWORD> waiters;

    // Event.
    bool manualReset = false;
    bool signalled = false;

    // Thread.
    DWORD threadId = 0;
    pid_t linuxTid = 0;
    int priority = THREAD_PRIORITY_NORMAL;
    int nice = 0;
    unsigned suspendCount = 0;
    bool started = false;
    bool finished = false;
    // Started within a replay of the schedule explorer.
    bool explored = false;
    DWORD exitCode = STILL_ACTIVE;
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
    // Whatever the owner thread may be waiting for: a post, a send to it, the reply to its send.
    std::condition_variable ready;
};

struct HostState
{
    std::mutex lock;
    // Notified whenever a kernel object may have become signalled.
    std::condition_variable kernelChanged;

    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> handles;
    std::uintptr_t nextHandle = 0x40;
    // Closed handle values, the latest last: the next handle made takes the latest one again.
    std::vector<std::uintptr_t> freeHandles;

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

using Lock = std::unique_lock<std::mutex>;

// Sets the calling thread's last error; returns false so failures read `return Fail(...)`.
bool Fail(DWORD error);
// True (and one fewer left) when the next call of that operation is to fail.
bool TakeFaultLocked(HostFault fault);

// The calling thread's id, giving it a record (whose end cleans up after the thread).
DWORD CurrentThreadId();

std::shared_ptr<KernelObject> FindObjectLocked(HANDLE handle);
HANDLE AddObjectLocked(std::shared_ptr<KernelObject> object);
// Takes the handle out of the table and frees its value; returns the object's reference.
std::shared_ptr<KernelObject> RemoveHandleLocked(HANDLE handle);
// ReleaseMutex without its scheduling point.
BOOL ReleaseMutexNow(HANDLE hMutex);
// A thread that ends leaves the mutexes it holds abandoned.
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
// PostMessageA, GetMessageA and SendMessageA without their scheduling points. The stand-in's own
// sends (creation, a button's WM_COMMAND) happen inside one step of the thread, as on Windows.
BOOL PostNow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL GetMessageNow(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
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
