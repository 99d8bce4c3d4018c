// Our in-memory stand-in of the part of the Win32 API this program and its tests use, for
// builds on Linux. Names, types, sizes and constants are those of the real API; the state
// behind them (kernel objects, threads, windows, message queues) is kept in this process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host/shared_memory.h"

// ---------------------------------------------------------------------------------------------
// Calling conventions: one convention only on the host.
#define WINAPI
#define CALLBACK
#define APIENTRY

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// ---------------------------------------------------------------------------------------------
// Types, with their Windows sizes even on a 64-bit host.
using BOOL = int;
using INT = int;
using UINT = unsigned int;
using BYTE = unsigned char;
using CHAR = char;
using WORD = std::uint16_t;
using ATOM = WORD;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT_PTR = std::intptr_t;
using LONG_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;

using HANDLE = void*;
using HGDIOBJ = void*;

// Distinct opaque handle types, so that a window handle is never taken for a menu handle.
struct HWND__;
// These structs stay undefined here, so the handles can be passed and compared but not
// dereferenced. HANDLE is a plain void* and accepts any of them without a cast.
struct HINSTANCE__;
struct HMENU__;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
using HWND = HWND__*;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
using HMENU = HMENU__*;
using HICON = HICON__*;
using HCURSOR = HCURSOR__*;
using HBRUSH = HBRUSH__*;

// Plain `long` has 8 bytes on 64-bit Linux, which is why LONG is a fixed 32-bit type; the word
// packing below relies on these sizes.
static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(WORD) == 2);
// Messages carry pointers in these two, such as the text of WM_SETTEXT, so a narrower type would
// cut addresses short.
static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using WNDENUMPROC = BOOL(CALLBACK*)(HWND, LPARAM);

// ---------------------------------------------------------------------------------------------
// Structures.
struct POINT
{
    LONG x;
    LONG y;
};
using LPPOINT = POINT*;

// By Windows convention right and bottom lie just outside: left 10 and right 110 make a width of
// 100.
struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;

struct MSG
{
    // Null for a message posted to a thread rather than to a window.
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

struct WNDCLASSEXA
{
    // Must equal sizeof(WNDCLASSEXA), or RegisterClassExA refuses the class with
    // ERROR_INVALID_PARAMETER.
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    // For registration this has to be a real, non-empty string: null and atoms in disguise are
    // refused.
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// Height comes before width and y before x, the reverse of CreateWindowExA's parameters, so an
// initialiser by position must follow this order.
struct CREATESTRUCTA
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    // DefWindowProcA takes the window's first text from here on WM_NCCREATE; null leaves the text
    // as it was.
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCTA = CREATESTRUCTA*;

struct SECURITY_ATTRIBUTES
{
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// ---------------------------------------------------------------------------------------------
// Word packing.
constexpr WORD LOWORD(DWORD_PTR value) { return static_cast<WORD>(value & 0xFFFF); }
// Drops anything above bit 31 of a 64-bit value: 0x12345678 gives 0x1234.
constexpr WORD HIWORD(DWORD_PTR value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr LONG MAKELONG(DWORD_PTR low, DWORD_PTR high)
{
    // The high word is widened to DWORD before the shift, since a WORD would be promoted to int
    // and could be shifted into its sign bit. Low 0x5678 and high 0x1234 give 0x12345678.
    return static_cast<LONG>(static_cast<DWORD>(LOWORD(low)) | (static_cast<DWORD>(LOWORD(high)) << 16));
}
// The step through DWORD prevents sign extension on a 64-bit host: low 1 and high 0x8000 give
// 0x80000001, not 0xFFFFFFFF80000001.
constexpr WPARAM MAKEWPARAM(DWORD_PTR low, DWORD_PTR high) { return static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(low, high))); }
// Zero-extended like MAKEWPARAM, so a negative coordinate packed here has to be read back by
// casting its own word to a signed 16-bit type.
constexpr LPARAM MAKELPARAM(DWORD_PTR low, DWORD_PTR high) { return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(low, high))); }

// Carries a 16-bit number in a string pointer. The result must never be read as text; a receiver
// tells it apart with IS_INTRESOURCE.
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTATOM(i) (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
// True for null too, so a caller that treats null differently must test for it first, as
// FindClassLocked does. Atom 0xC001 shifts down to 0 and counts as a number.
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// ---------------------------------------------------------------------------------------------
// Constants: errors.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
// RegisterClassExA also gives this when every class atom from 0xC000 to 0xFFFF is taken.
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_SIGNAL_REFUSED = 156;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_TLW_WITH_WSCHILD = 1406;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
// Given only for a name the process itself has registered; a system class's name may be registered
// again and then hides it.
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
// UnregisterClassA gives this for a system class as well, since it searches only the process's
// own.
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
// A class can be unregistered only once its windowCount is back to zero.
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_INVALID_INDEX = 1413;
constexpr DWORD ERROR_CONTROL_ID_NOT_FOUND = 1421;
constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// Kernel objects, waits and threads.
constexpr DWORD INFINITE = 0xFFFFFFFF;
// Success is zero here, so the result of a wait must be compared with these constants and not
// tested as a BOOL.
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
// The same bits as INFINITE, but this one is a result and the other a timeout argument.
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
// An ordinary number to GetExitCodeThread: on Windows a thread that itself returns 259 looks as if
// it were still running.
constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD CREATE_SUSPENDED = 0x00000004;
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
// Lies far outside the range -15 to 15, because 0 is a valid priority and could not report
// failure.
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// Messages and notifications.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
// lParam points to the new text; DefWindowProcA takes null as an empty text.
constexpr UINT WM_SETTEXT = 0x000C;
// wParam is the size of the buffer and lParam the buffer itself.
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
// DefWindowProcA answers this by destroying the window, so a procedure that wants to keep it open
// must not pass the message on.
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
// Sent before WM_CREATE on Windows despite its higher number. A procedure that does not pass it to
// DefWindowProcA leaves the window without the text given at creation.
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
// For a control, wParam holds its id in the low word and the notification in the high word, while
// lParam holds its handle: MAKEWPARAM(id, BN_CLICKED).
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;
// On Windows, numbers from WM_USER to 0x7FFF belong to a window class, and those from here to
// 0xBFFF to the application.
constexpr UINT WM_APP = 0x8000;
constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
// The top bit: in CREATESTRUCTA, where style is a signed LONG, a popup's style is negative, so
// test the bit rather than the sign or size.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
// Two bits, 0x00C00000 together. A test must compare the whole mask, as a window with only
// WS_BORDER also gives a non-zero result.
constexpr DWORD WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP; which one is meant depends
// on the kind of window.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD SS_LEFT = 0x00000000;
constexpr DWORD SS_CENTER = 0x00000001;
constexpr DWORD SS_RIGHT = 0x00000002;
// The low style bits are read by class: 1 means SS_CENTER to a static text and BS_DEFPUSHBUTTON to
// a button.
constexpr DWORD BS_PUSHBUTTON = 0x00000000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x00000001;

// The literal is unsigned, so the cast is needed to give the smallest int, -2147483648.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
// A macro because a reinterpret_cast cannot appear in a constant expression. Going through
// LONG_PTR keeps -3 sign-extended to the full width of a pointer.
#define HWND_MESSAGE (reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3)))

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
// Equal to SW_SHOWNORMAL, so one switch cannot have a case for both.
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

// GetQueueStatus kinds: only these two are kept.
constexpr UINT QS_POSTMESSAGE = 0x0008;
// These bits appear in both words of GetQueueStatus: 0x00480040 means posted and sent messages are
// waiting, and only a sent one is new.
constexpr UINT QS_SENDMESSAGE = 0x0040;

// PeekMessage options.
constexpr UINT PM_NOREMOVE = 0x0000;
// A flag to be tested with &, since PM_NOYIELD may be combined with it.
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_NOYIELD = 0x0002;

// GetWindow relations.
constexpr UINT GW_HWNDFIRST = 0;
constexpr UINT GW_HWNDLAST = 1;
constexpr UINT GW_HWNDNEXT = 2;
constexpr UINT GW_HWNDPREV = 3;
constexpr UINT GW_OWNER = 4;
constexpr UINT GW_CHILD = 5;

// GetWindowLong indices.
constexpr int GWL_WNDPROC = -4;
// The GWL_ and GWLP_ names share their numbers; the function called, not the index, decides
// whether 32 bits or a full pointer is carried.
constexpr int GWLP_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWLP_HINSTANCE = -6;
constexpr int GWLP_HWNDPARENT = -8;
constexpr int GWL_ID = -12;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;
constexpr int GWLP_USERDATA = -21;

// Stock resources.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_ERROR MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_WARNING MAKEINTRESOURCEA(32515)
#define IDI_INFORMATION MAKEINTRESOURCEA(32516)
#define IDI_WINLOGO MAKEINTRESOURCEA(32517)
// The same number as IDI_APPLICATION: icons and cursors are numbered apart, and LoadIconA or
// LoadCursorA decides which is meant.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_HAND MAKEINTRESOURCEA(32649)
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
// Brushes, pens and the font share one numbering, as GetStockObject takes them all through a
// single index.
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int DEFAULT_GUI_FONT = 17;

// ---------------------------------------------------------------------------------------------
// kernel32: errors, handles, synchronisation objects and waits.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
BOOL WINAPI CloseHandle(HANDLE hObject);
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);
DWORD WINAPI WaitForSingleObject(HANDLE hObject, DWORD milliseconds);
// Signals (sets an event, releases a mutex) and begins to wait as one step: once another thread
// sees the signal, the caller is already waiting.
DWORD WINAPI SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD milliseconds, BOOL alertable);

// kernel32: the ANSI code page, which is 932 (Shift-JIS) here.
UINT WINAPI GetACP();
// Code that walks through text must skip the byte after a lead byte: 0x83 0x5C is one Shift-JIS
// character whose second half equals a backslash.
BOOL WINAPI IsDBCSLeadByte(BYTE testChar);

// kernel32: threads, time and the module.
DWORD WINAPI GetCurrentThreadId();
DWORD WINAPI GetCurrentProcessId();
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD exitCode);
BOOL WINAPI SetThreadPriority(HANDLE hThread, int priority);
int WINAPI GetThreadPriority(HANDLE hThread);
// On Windows this returns the suspend count from before the call, so 1 means the thread now runs
// and 0xFFFFFFFF means failure.
DWORD WINAPI ResumeThread(HANDLE hThread);
// A thread's suspend count goes no higher (MAXCHAR).
constexpr DWORD MAXIMUM_SUSPEND_COUNT = 127;
DWORD WINAPI SuspendThread(HANDLE hThread);
void WINAPI Sleep(DWORD milliseconds);
// Wraps to 0 after 2^32 ms, about 49.7 days. Subtract as DWORD to get a duration: from 0xFFFFFFF0
// to 0x10 is 0x20, or 32 ms.
DWORD WINAPI GetTickCount();
HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);

// The C runtime's thread start: a handle (as an integer) or 0 on failure.
std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned(WINAPI* start)(void*), void* argument,
                              unsigned initFlag, unsigned* threadId);

// kernel32: interlocked steps, truly atomic (and visible as such to ThreadSanitizer), and each a
// scheduling point when schedules are explored.
inline LONG InterlockedIncrement(LONG volatile* addend)
{
    // Returns the new value from the same atomic step; reading *addend afterwards could show
    // another thread's change instead.
    return host::Watched(ExploreOp::InterlockedIncrement, addend,
                                  [addend] { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); });
}
inline LONG InterlockedDecrement(LONG volatile* addend)
{
    // Also returns the new value, so when several threads count down to zero, just the one that
    // takes 1 to 0 sees 0.
    return host::Watched(ExploreOp::InterlockedDecrement, addend,
                                  [addend] { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); });
}
inline LONG InterlockedExchange(LONG volatile* target, LONG value)
{
    // Returns the value that was replaced: if two threads put 1 where 0 was, the first gets 0 and
    // the other 1.
    return host::Watched(ExploreOp::InterlockedExchange, target,
                                  [target, value] { return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST); });
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value)
{
    // Returns the old value, unlike InterlockedIncrement: 5 with 3 added stores 8 and returns 5.
    return host::Watched(ExploreOp::InterlockedExchangeAdd, addend,
                                  [addend, value] { return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST); });
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand)
{
    // The lambda is mutable because the builtin writes to its own copy of `comparand`.
    return host::Watched(ExploreOp::InterlockedCompareExchange, destination, [=]() mutable {
        // On a mismatch the builtin puts the value it found into `comparand`; on a match that
        // already equals the old value, so either way the old value is returned. With comparand 7
        // and exchange 9, a 7 becomes 9 and returns 7, while an 8 stays and returns 8. `false`
        // asks for the strong form: a weak one might fail on a match, and the caller would take
        // the returned 7 for success.
        __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
        return comparand;
    });
}

// ---------------------------------------------------------------------------------------------
// user32: classes and windows.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* windowClass);
// The instance is ignored: the class is found by name or atom alone.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE hInstance);
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND hwndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID param);
BOOL WINAPI DestroyWindow(HWND hwnd);
BOOL WINAPI IsWindow(HWND hwnd);
BOOL WINAPI IsWindowVisible(HWND hwnd);
BOOL WINAPI IsChild(HWND hwndParent, HWND hwnd);
BOOL WINAPI ShowWindow(HWND hwnd, int command);
BOOL WINAPI UpdateWindow(HWND hwnd);
HWND WINAPI GetParent(HWND hwnd);
HWND WINAPI GetWindow(HWND hwnd, UINT relation);
HWND WINAPI GetDlgItem(HWND hwndParent, int id);
// Retitling a top-level window can change what this finds, which is why SetTextDirect makes that a
// visible step of its own.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName);
BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC enumProc, LPARAM lParam);
int WINAPI GetClassNameA(HWND hwnd, LPSTR className, int maxCount);
// LONG has 32 bits, so a pointer kept in a window on a 64-bit host needs GetWindowLongPtrA.
LONG WINAPI GetWindowLongA(HWND hwnd, int index);
LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value);
LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);
// Sends WM_SETTEXT, so for a window of another thread the caller waits until that thread retrieves
// messages.
BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text);
// Returns 0 for a null buffer or a maxCount of 0 or less; otherwise the buffer is emptied before
// WM_GETTEXT is sent, so it reads as empty if nothing answers.
int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
// Counts bytes without the terminator under the default procedure: a two-byte Shift-JIS character
// counts as 2, and a buffer needs one byte more than the result.
int WINAPI GetWindowTextLengthA(HWND hwnd);
BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect);
BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect);
int WINAPI MapWindowPoints(HWND hwndFrom, HWND hwndTo, LPPOINT points, UINT count);
BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point);
BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point);
// A message it has no case for gives 0.
LRESULT WINAPI DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the procedure directly on the calling thread, without sending; a null procedure gives 0.
LRESULT WINAPI CallWindowProcA(WNDPROC procedure, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// user32: messages.
BOOL WINAPI PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void WINAPI PostQuitMessage(int exitCode);
// On Windows the result is 0 for WM_QUIT but -1 on an error, so a loop should test for more than
// 0.
BOOL WINAPI GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage);
BOOL WINAPI TranslateMessage(const MSG* msg);
LRESULT WINAPI DispatchMessageA(const MSG* msg);
// To a window of another thread, the message waits until that thread retrieves messages (or
// sends one of its own) and is handled there before any posted message; meanwhile the caller
// handles what is sent to it. 0 if the window goes or its thread ends first.
LRESULT WINAPI SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// High word: the kinds of message in the queue now; low word: those added since the last look.
DWORD WINAPI GetQueueStatus(UINT flags);

// user32 and gdi32: text formatting and stock resources.
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR iconName);
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR cursorName);
HGDIOBJ WINAPI GetStockObject(int object);

// Every Windows program's entry; the program defines it, host_entry.cpp calls it.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
