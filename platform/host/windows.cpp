// Windows: creation, destruction, the window tree, styles and geometry.
//
// What their operations touch (Kind::Window, by handle; Kind::WindowTree): making a window changes
// it and the tree; destroying one changes it, every window of its tree, the tree, and its thread's
// queue (its posted messages go with it); a top-level window's new title changes the tree, which
// FindWindowA searches by title; FindWindowA, GetDlgItem, IsWindow, GetParent, GetWindow and
// EnumThreadWindows look at the tree. The rest (styles, visibility, rectangles, longs) only the
// window's own thread reads here: no point, no touch.
#include <unistd.h>

#include <algorithm>

#include "explorer/world.h"

namespace host
{

namespace
{

// Where and how big a top-level window is when its creator says CW_USEDEFAULT.
constexpr int kDefaultX = 80;
constexpr int kDefaultY = 60;
constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
// A fixed frame, in the classic metrics: thick frame, dialog frame, border, caption.
constexpr int kThickFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
constexpr int kClientEdge = 2;
constexpr int kCaption = 19;

struct Insets
{
    int left, top, right, bottom;
};

Insets FrameOf(const Window& window)
{
    int frame = 0;
    if ((window.style & WS_THICKFRAME) != 0)
        frame = kThickFrame;
    else if ((window.style & WS_DLGFRAME) != 0)
        frame = kDialogFrame;
    else if ((window.style & WS_BORDER) != 0)
        frame = kBorder;
    if ((window.exStyle & WS_EX_CLIENTEDGE) != 0)
        frame += kClientEdge;
    const int caption = (window.style & WS_CAPTION) == WS_CAPTION ? kCaption : 0;
    return {frame, frame + caption, frame, frame};
}

POINT ClientOriginLocked(const Window& window);

POINT WindowOriginLocked(const Window& window)
{
    if (window.parent == nullptr)
        return {window.x, window.y};
    const POINT parentClient = ClientOriginLocked(*window.parent);
    return {parentClient.x + window.x, parentClient.y + window.y};
}

POINT ClientOriginLocked(const Window& window)
{
    const POINT origin = WindowOriginLocked(window);
    const Insets frame = FrameOf(window);
    return {origin.x + frame.left, origin.y + frame.top};
}

// The sibling list a window is in: its parent's children, or the top-level windows.
std::vector<Window*>* SiblingsLocked(const Window& window)
{
    if (window.parent != nullptr)
        return &window.parent->children;
    if (window.messageOnly)
        return nullptr;
    return &State().topLevels;
}

// Takes one window out of every table. Its children must be gone already.
void RemoveWindowLocked(Window* window)
{
    if (std::vector<Window*>* siblings = SiblingsLocked(*window))
        siblings->erase(std::remove(siblings->begin(), siblings->end(), window), siblings->end());
    --window->windowClass->windowCount;
    const HWND hwnd = window->hwnd;
    RemovePostedLocked(window->ownerThread, hwnd);
    State().windows.erase(hwnd);
}

void ForgetTreeLocked(Window* window)
{
    while (!window->children.empty())
        ForgetTreeLocked(window->children.back());
    // Posts and sends to it fail from now on.
    TouchBySelf(Kind::Window, KeyOf(window->hwnd), true);
    RemoveWindowLocked(window);
}

std::vector<HWND> ChildHandlesLocked(const Window& window)
{
    std::vector<HWND> handles;
    handles.reserve(window.children.size());
    for (const Window* child : window.children)
        handles.push_back(child->hwnd);
    return handles;
}

// Calls the window's procedure if the calling thread owns the window; a child of another
// thread goes without its destruction messages.
void NotifyOwned(HWND hwnd, UINT message, DWORD self)
{
    WNDPROC procedure = nullptr;
    {
        Lock lock(State().lock);
        const Window* window = FindWindowLocked(hwnd);
        if (window == nullptr || window->ownerThread != self)
            return;
        procedure = window->procedure;
    }
    procedure(hwnd, message, 0, 0);
}

// First half of a destruction: WM_DESTROY to the window, then to each child, parents first.
void SendDestroyMessages(HWND hwnd, DWORD self)
{
    std::vector<HWND> children;
    {
        Lock lock(State().lock);
        Window* window = FindWindowLocked(hwnd);
        if (window == nullptr)
            return;
        window->destroying = true;
        window->style &= ~WS_VISIBLE;
    }
    NotifyOwned(hwnd, WM_DESTROY, self);
    {
        Lock lock(State().lock);
        if (const Window* window = FindWindowLocked(hwnd))
            children = ChildHandlesLocked(*window);
    }
    for (const HWND child : children)
        SendDestroyMessages(child, self);
}

// Second half: children are freed first, each with its WM_NCDESTROY, then the window itself.
void FreeWindow(HWND hwnd, DWORD self)
{
    std::vector<HWND> children;
    {
        Lock lock(State().lock);
        if (const Window* window = FindWindowLocked(hwnd))
            children = ChildHandlesLocked(*window);
    }
    for (const HWND child : children)
        FreeWindow(child, self);
    NotifyOwned(hwnd, WM_NCDESTROY, self);
    Lock lock(State().lock);
    if (Window* window = FindWindowLocked(hwnd))
        ForgetTreeLocked(window);
}

// Which windows exist, and their ids and titles, are what another thread can see of them: each
// look at them is a step that reads the tree.
class TreeRead : public VisibleStep
{
public:
    // `hwnd` is the window the call is about, if any; the trace names it by its control id.
    TreeRead(const char* call, HWND hwnd) : VisibleStep(ExploreOp::ReadWindowTree)
    {
        event.text = call;
        event.address = hwnd;
        event.object = Kind::WindowTree;
        Touch(Kind::WindowTree, 0, false);
        Lock lock(State().lock);
        if (const Window* window = FindWindowLocked(hwnd))
            event.windowId = window->parent != nullptr ? static_cast<int>(window->id) : 0;
    }

    // What the look found: a window or none (the trace keeps which, not the handle, which differs
    // from one replay to the next).
    HWND Found(HWND found)
    {
        event.value = found != nullptr;
        return found;
    }
};

// Whether the window still exists, for the stand-in's own checks: no point of its own.
bool StillExists(HWND hwnd)
{
    Lock lock(State().lock);
    return FindWindowLocked(hwnd) != nullptr;
}

Window* FindOrFailLocked(HWND hwnd)
{
    Window* window = FindWindowLocked(hwnd);
    if (window == nullptr)
        Fail(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

} // namespace

Window* FindWindowLocked(HWND hwnd)
{
    if (hwnd == nullptr)
        return nullptr;
    const auto found = State().windows.find(hwnd);
    return found == State().windows.end() ? nullptr : found->second.get();
}

bool IsDescendantLocked(const Window* ancestor, const Window* window)
{
    for (const Window* step = window->parent; step != nullptr; step = step->parent)
    {
        if (step == ancestor)
            return true;
    }
    return false;
}

void ForgetThreadWindowsLocked(DWORD threadId)
{
    std::vector<HWND> owned;
    for (const auto& entry : State().windows)
    {
        if (entry.second->ownerThread == threadId)
            owned.push_back(entry.first);
    }
    for (const HWND hwnd : owned)
    {
        if (Window* window = FindWindowLocked(hwnd))
            ForgetTreeLocked(window);
    }
    if (!owned.empty())
        TouchBySelf(Kind::WindowTree, 0, true);
}

} // namespace host

using namespace host;

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND hwndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID param)
{
    HostThread& me = Self();
    const DWORD self = me.id;
    // Another thread may look for the window (FindWindowA, GetDlgItem): a point of its own.
    me.world->Point(me);
    Lock lock(State().lock);
    if (TakeFaultLocked(HostFault::CreateWindow))
    {
        Fail(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    WindowClass* windowClass = FindClassLocked(className);
    if (windowClass == nullptr)
    {
        Fail(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    const bool messageOnly = hwndParent == HWND_MESSAGE;
    Window* parent = nullptr;
    if (!messageOnly && hwndParent != nullptr)
    {
        parent = FindWindowLocked(hwndParent);
        if (parent == nullptr)
        {
            Fail(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    const bool child = (style & WS_CHILD) != 0 && !messageOnly;
    if (child && parent == nullptr)
    {
        Fail(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    if (!child)
    {
        // A parent given to a top-level window is only its owner, which nothing here tracks.
        parent = nullptr;
        if (!messageOnly)
            style |= WS_CLIPSIBLINGS;
    }

    auto created = std::make_unique<Window>();
    Window* window = created.get();
    window->hwnd = reinterpret_cast<HWND>(State().nextWindow);
    State().nextWindow += 2;
    window->windowClass = windowClass;
    window->procedure = windowClass->procedure;
    window->style = style;
    window->exStyle = exStyle;
    window->id = child ? reinterpret_cast<INT_PTR>(hMenu) : 0;
    window->hInstance = hInstance;
    window->parent = parent;
    window->messageOnly = messageOnly;
    window->ownerThread = self;
    const bool placeByDefault = !child && !messageOnly;
    window->x = x != CW_USEDEFAULT ? x : placeByDefault ? kDefaultX : 0;
    window->y = x != CW_USEDEFAULT ? y : placeByDefault ? kDefaultY : 0;
    window->width = width != CW_USEDEFAULT ? width : placeByDefault ? kDefaultWidth : 0;
    window->height = width != CW_USEDEFAULT ? height : placeByDefault ? kDefaultHeight : 0;

    ++windowClass->windowCount;
    if (parent != nullptr)
        parent->children.push_back(window);
    else if (!messageOnly)
        State().topLevels.insert(State().topLevels.begin(), window);
    const HWND hwnd = window->hwnd;
    State().windows.emplace(hwnd, std::move(created));
    QueueOfLocked(self);
    me.world->Touch(me, {Kind::WindowTree, 0, true});
    me.world->Touch(me, {Kind::Window, KeyOf(hwnd), true});
    ExploreEvent made;
    made.op = ExploreOp::CreateWindow;
    made.address = hwnd;
    made.object = Kind::Window;
    made.windowId = child ? static_cast<int>(window->id) : 0;
    made.queue = IndexOf(self);

    CREATESTRUCTA create = {};
    create.lpCreateParams = param;
    create.hInstance = hInstance;
    create.hMenu = hMenu;
    create.hwndParent = hwndParent;
    create.cy = window->height;
    create.cx = window->width;
    create.y = window->y;
    create.x = window->x;
    create.style = static_cast<LONG>(window->style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    lock.unlock();
    me.world->Record(me, std::move(made));

    if (SendNow(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == FALSE)
    {
        FreeWindow(hwnd, self);
        return nullptr;
    }
    if (!StillExists(hwnd))
        return nullptr;
    if (SendNow(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1)
    {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return StillExists(hwnd) ? hwnd : nullptr;
}

BOOL WINAPI DestroyWindow(HWND hwnd)
{
    HostThread& me = Self();
    const DWORD self = me.id;
    me.world->Point(me);
    int windowId = 0;
    {
        Lock lock(State().lock);
        const Window* window = FindOrFailLocked(hwnd);
        if (window == nullptr)
            return FALSE;
        if (window->ownerThread != self)
            return Fail(ERROR_ACCESS_DENIED);
        // Asked again from one of its own destruction messages: already on its way.
        if (window->destroying)
            return TRUE;
        windowId = window->parent != nullptr ? static_cast<int>(window->id) : 0;
    }
    // From here on, posts to the window fail, and its posted messages are gone from the queue.
    ExploreEvent event;
    event.op = ExploreOp::DestroyWindow;
    event.address = hwnd;
    event.object = Kind::Window;
    event.windowId = windowId;
    event.queue = IndexOf(self);
    me.world->Touch(me, {Kind::Window, KeyOf(hwnd), true});
    me.world->Touch(me, {Kind::WindowTree, 0, true});
    me.world->Touch(me, {Kind::Queue, static_cast<std::uintptr_t>(event.queue), true});
    me.world->Record(me, std::move(event));
    SendDestroyMessages(hwnd, self);
    FreeWindow(hwnd, self);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd)
{
    TreeRead step("IsWindow", hwnd);
    Lock lock(State().lock);
    step.event.value = FindWindowLocked(hwnd) != nullptr;
    return static_cast<BOOL>(step.event.value);
}

BOOL WINAPI IsWindowVisible(HWND hwnd)
{
    Lock lock(State().lock);
    for (const Window* window = FindWindowLocked(hwnd); window != nullptr; window = window->parent)
    {
        if (window->messageOnly || (window->style & WS_VISIBLE) == 0)
            return FALSE;
    }
    return hwnd != nullptr && FindWindowLocked(hwnd) != nullptr;
}

BOOL WINAPI IsChild(HWND hwndParent, HWND hwnd)
{
    Lock lock(State().lock);
    const Window* parent = FindWindowLocked(hwndParent);
    const Window* window = FindWindowLocked(hwnd);
    return parent != nullptr && window != nullptr && IsDescendantLocked(parent, window);
}

BOOL WINAPI ShowWindow(HWND hwnd, int command)
{
    Lock lock(State().lock);
    Window* window = FindOrFailLocked(hwnd);
    if (window == nullptr)
        return FALSE;
    const bool wasVisible = (window->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE)
        window->style &= ~WS_VISIBLE;
    else
        window->style |= WS_VISIBLE;
    return wasVisible;
}

BOOL WINAPI UpdateWindow(HWND hwnd)
{
    Lock lock(State().lock);
    return FindOrFailLocked(hwnd) != nullptr;
}

HWND WINAPI GetParent(HWND hwnd)
{
    TreeRead step("GetParent", hwnd);
    Lock lock(State().lock);
    const Window* window = FindOrFailLocked(hwnd);
    return step.Found(window != nullptr && window->parent != nullptr ? window->parent->hwnd : nullptr);
}

namespace
{

HWND RelatedWindow(HWND hwnd, UINT relation)
{
    Lock lock(State().lock);
    const Window* window = FindOrFailLocked(hwnd);
    if (window == nullptr)
        return nullptr;
    if (relation == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front()->hwnd;
    if (relation == GW_OWNER)
        return nullptr;
    const std::vector<Window*>* siblings = SiblingsLocked(*window);
    if (siblings == nullptr || siblings->empty())
        return nullptr;
    const auto at = std::find(siblings->begin(), siblings->end(), window);
    switch (relation)
    {
    case GW_HWNDFIRST:
        return siblings->front()->hwnd;
    case GW_HWNDLAST:
        return siblings->back()->hwnd;
    case GW_HWNDNEXT:
        return at + 1 < siblings->end() ? (*(at + 1))->hwnd : nullptr;
    case GW_HWNDPREV:
        return at > siblings->begin() && at != siblings->end() ? (*(at - 1))->hwnd : nullptr;
    }
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
}

} // namespace

HWND WINAPI GetWindow(HWND hwnd, UINT relation)
{
    TreeRead step("GetWindow", hwnd);
    return step.Found(RelatedWindow(hwnd, relation));
}

HWND WINAPI GetDlgItem(HWND hwndParent, int id)
{
    TreeRead step("GetDlgItem", hwndParent);
    step.event.windowId = id;
    Lock lock(State().lock);
    const Window* parent = FindOrFailLocked(hwndParent);
    if (parent == nullptr)
        return nullptr;
    for (const Window* child : parent->children)
    {
        if (child->id == id)
            return step.Found(child->hwnd);
    }
    Fail(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName)
{
    // Titles are compared as kept, without a WM_GETTEXT to the window's thread; a window that is
    // not found leaves the last error as it was.
    TreeRead step("FindWindowA", nullptr);
    Lock lock(State().lock);
    const WindowClass* windowClass = nullptr;
    if (className != nullptr)
    {
        windowClass = FindClassLocked(className);
        if (windowClass == nullptr)
            return nullptr;
    }
    for (const Window* window : State().topLevels)
    {
        if ((windowClass == nullptr || window->windowClass == windowClass) &&
            (windowName == nullptr || SameTextIgnoringCase(window->text, windowName)))
            return step.Found(window->hwnd);
    }
    return nullptr;
}

BOOL WINAPI EnumThreadWindows(DWORD threadId, WNDENUMPROC enumProc, LPARAM lParam)
{
    // Top-level windows of that thread, in z-order; taken first, since the callback calls back in.
    std::vector<HWND> owned;
    {
        TreeRead step("EnumThreadWindows", nullptr);
        Lock lock(State().lock);
        for (const Window* window : State().topLevels)
        {
            if (window->ownerThread == threadId)
                owned.push_back(window->hwnd);
        }
        step.event.value = static_cast<long long>(owned.size());
    }
    for (const HWND hwnd : owned)
    {
        if (StillExists(hwnd) && !enumProc(hwnd, lParam))
            return FALSE;
    }
    // FALSE as well when the thread has no window.
    return owned.empty() ? FALSE : TRUE;
}

int WINAPI GetClassNameA(HWND hwnd, LPSTR className, int maxCount)
{
    Lock lock(State().lock);
    const Window* window = FindOrFailLocked(hwnd);
    if (window == nullptr || maxCount <= 0)
        return 0;
    return CopyText(window->windowClass->name, className, static_cast<std::size_t>(maxCount));
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hwnd, int index)
{
    Lock lock(State().lock);
    const Window* window = FindOrFailLocked(hwnd);
    if (window == nullptr)
        return 0;
    switch (index)
    {
    case GWL_STYLE:
        return static_cast<LONG>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG>(window->exStyle);
    case GWLP_ID:
        return window->id;
    case GWLP_USERDATA:
        return window->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(window->hInstance);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>(window->parent != nullptr ? window->parent->hwnd : nullptr);
    }
    Fail(ERROR_INVALID_INDEX);
    return 0;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value)
{
    Lock lock(State().lock);
    Window* window = FindOrFailLocked(hwnd);
    if (window == nullptr)
        return 0;
    LONG_PTR previous = 0;
    switch (index)
    {
    case GWL_STYLE:
        previous = static_cast<LONG>(window->style);
        window->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG>(window->exStyle);
        window->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWLP_ID:
        previous = window->id;
        window->id = value;
        return previous;
    case GWLP_USERDATA:
        previous = window->userData;
        window->userData = value;
        return previous;
    case GWLP_WNDPROC:
        if (value == 0)
            break;
        previous = reinterpret_cast<LONG_PTR>(window->procedure);
        window->procedure = reinterpret_cast<WNDPROC>(value);
        return previous;
    }
    Fail(ERROR_INVALID_INDEX);
    return 0;
}

// The 32-bit forms; pointer-sized values (procedure, instance) only fit through the Ptr forms.
LONG WINAPI GetWindowLongA(HWND hwnd, int index)
{
    if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT)
    {
        Fail(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<LONG>(GetWindowLongPtrA(hwnd, index));
}

LONG WINAPI SetWindowLongA(HWND hwnd, int index, LONG value)
{
    if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE || index == GWLP_HWNDPARENT)
    {
        Fail(ERROR_INVALID_INDEX);
        return 0;
    }
    return static_cast<LONG>(SetWindowLongPtrA(hwnd, index, value));
}

DWORD WINAPI GetWindowThreadProcessId(HWND hwnd, LPDWORD processId)
{
    Lock lock(State().lock);
    const Window* window = FindOrFailLocked(hwnd);
    if (window == nullptr)
        return 0;
    if (processId != nullptr)
        *processId = static_cast<DWORD>(getpid());
    return window->ownerThread;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect)
{
    Lock lock(State().lock);
    const Window* window = FindOrFailLocked(hwnd);
    if (window == nullptr || rect == nullptr)
        return FALSE;
    const POINT origin = WindowOriginLocked(*window);
    *rect = {origin.x, origin.y, origin.x + window->width, origin.y + window->height};
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect)
{
    Lock lock(State().lock);
    const Window* window = FindOrFailLocked(hwnd);
    if (window == nullptr || rect == nullptr)
        return FALSE;
    const Insets frame = FrameOf(*window);
    *rect = {0, 0, std::max(0, window->width - frame.left - frame.right),
             std::max(0, window->height - frame.top - frame.bottom)};
    return TRUE;
}

int WINAPI MapWindowPoints(HWND hwndFrom, HWND hwndTo, LPPOINT points, UINT count)
{
    Lock lock(State().lock);
    POINT from = {0, 0};
    POINT to = {0, 0};
    if (hwndFrom != nullptr)
    {
        const Window* window = FindOrFailLocked(hwndFrom);
        if (window == nullptr)
            return 0;
        from = ClientOriginLocked(*window);
    }
    if (hwndTo != nullptr)
    {
        const Window* window = FindOrFailLocked(hwndTo);
        if (window == nullptr)
            return 0;
        to = ClientOriginLocked(*window);
    }
    const LONG dx = from.x - to.x;
    const LONG dy = from.y - to.y;
    for (UINT i = 0; points != nullptr && i < count; ++i)
    {
        points[i].x += dx;
        points[i].y += dy;
    }
    SetLastError(ERROR_SUCCESS);
    return MAKELONG(static_cast<DWORD_PTR>(dx), static_cast<DWORD_PTR>(dy));
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT point)
{
    if (point == nullptr || !IsWindow(hwnd))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    MapWindowPoints(nullptr, hwnd, point, 1);
    return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT point)
{
    if (point == nullptr || !IsWindow(hwnd))
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    MapWindowPoints(hwnd, nullptr, point, 1);
    return TRUE;
}
