#include "platform/host/host_state.h"

#include <cstring>

#include "explorer/world.h"

namespace host
{

std::atomic<std::thread::id>& Lock::Holder()
{
    static auto* const holder = new std::atomic<std::thread::id>();
    return *holder;
}

HostState& State()
{
    // Registration gets the new object as an argument because calling State() before this
    // initializer ends would re-enter it.
    static HostState* const state = [] {
        HostState* created = new HostState;
        RegisterPredefinedClasses(*created);
        return created;
    }();
    return *state;
}

bool Fail(DWORD error)
{
    Self().lastError = error;
    return false;
}

bool TakeFaultLocked(HostFault fault)
{
    int& left = State().faults[static_cast<int>(fault)];
    if (left <= 0)
        return false;
    --left;
    return true;
}

int CopyText(const std::string& text, char* buffer, std::size_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    std::size_t length = 0;
    while (length < text.size())
    {
        // A lead byte that ends the text counts as one byte. With size 4, two double-byte
        // characters give 2: the second would need 4 bytes and only 3 are free.
        const std::size_t next =
            IsLeadByte(static_cast<unsigned char>(text[length])) && length + 1 < text.size() ? length + 2 : length + 1;
        if (next > size - 1)
            break;
        length = next;
    }
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return static_cast<int>(length);
}

} // namespace host

DWORD WINAPI GetLastError()
{
    return host::Self().lastError;
}

void WINAPI SetLastError(DWORD error)
{
    host::Self().lastError = error;
}

void HostFailNext(HostFault fault, int count)
{
    host::Lock lock(host::State().lock);
    // Replaces any count still left, rather than adding to it.
    host::State().faults[static_cast<int>(fault)] = count;
}

void HostClearFaults()
{
    host::Lock lock(host::State().lock);
    for (int& left : host::State().faults)
        left = 0;
}

std::size_t HostOpenHandleCount()
{
    host::Lock lock(host::State().lock);
    return host::State().handles.size();
}

std::size_t HostWindowCount()
{
    host::Lock lock(host::State().lock);
    return host::State().windows.size();
}
