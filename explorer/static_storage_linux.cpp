// The writable segments of the program and its libraries, from the dynamic loader.
#include "explorer/static_storage.h"

#include <link.h>

#include <algorithm>
#include <vector>

namespace host::explore
{

namespace
{

// Half-open: begin lies inside the range, end is the first address past it.
struct Range
{
    std::uintptr_t begin;
    std::uintptr_t end;
};

// Walks the loaded objects once, on the first call; later calls read the same list.
const std::vector<Range>& StaticRanges()
{
    static const std::vector<Range> ranges = [] {
        std::vector<Range> found;
        dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* data) {
                auto* out = static_cast<std::vector<Range>*>(data);
                for (int i = 0; i < info->dlpi_phnum; ++i)
                {
                    const auto& header = info->dlpi_phdr[i];
                    if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0)
                    {
                        // Segment addresses are relative to where the object was loaded: base
                        // 0x10000, p_vaddr 0x3000 and p_memsz 0x500 give 0x13000 up to 0x13500.
                        // The size in memory, not in the file, takes in the zero-initialized
                        // variables.
                        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
                        out->push_back({begin, begin + header.p_memsz});
                    }
                }
                // Zero lets the walk go on to the next object; any other value would end it.
                return 0;
            },
            &found);
        return found;
    }();
    return ranges;
}

} // namespace

bool IsStaticStorage(std::uintptr_t address)
{
    const std::vector<Range>& ranges = StaticRanges();
    return std::any_of(ranges.begin(), ranges.end(),
                       [address](const Range& range) { return address >= range.begin && address < range.end; });
}

} // namespace host::explore
