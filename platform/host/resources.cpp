// The module handle and the stock icons, cursors and GDI objects: fixed, distinct, non-null.
#include "platform/host/host_state.h"

namespace
{

constexpr WORD kFirstStockIcon = 32512;  // IDI_APPLICATION
constexpr WORD kLastStockIcon = 32518;   // IDI_SHIELD
constexpr WORD kFirstStockCursor = 32512; // IDC_ARROW
constexpr WORD kLastStockCursor = 32651;  // IDC_HELP
constexpr int kStockObjects = 20;         // WHITE_BRUSH (0) to DC_PEN (19)

char g_module;
char g_icons[kLastStockIcon - kFirstStockIcon + 1];
char g_cursors[kLastStockCursor - kFirstStockCursor + 1];
char g_stockObjects[kStockObjects];

// The index of a stock resource id in [first, last] given as MAKEINTRESOURCEA, or -1.
int StockIndex(HINSTANCE hInstance, LPCSTR name, WORD first, WORD last)
{
    if (hInstance != nullptr || name == nullptr || !IS_INTRESOURCE(name))
        return -1;
    const WORD id = LOWORD(reinterpret_cast<ULONG_PTR>(name));
    return id >= first && id <= last ? id - first : -1;
}

} // namespace

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName)
{
    if (moduleName != nullptr)
    {
        host::Fail(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HMODULE>(&g_module);
}

HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR iconName)
{
    const int index = StockIndex(hInstance, iconName, kFirstStockIcon, kLastStockIcon);
    if (index < 0)
    {
        host::Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HICON>(&g_icons[index]);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR cursorName)
{
    const int index = StockIndex(hInstance, cursorName, kFirstStockCursor, kLastStockCursor);
    if (index < 0)
    {
        host::Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(&g_cursors[index]);
}

HGDIOBJ WINAPI GetStockObject(int object)
{
    // 9 has never been a stock object.
    if (object < 0 || object >= kStockObjects || object == 9)
        return nullptr;
    return &g_stockObjects[object];
}
