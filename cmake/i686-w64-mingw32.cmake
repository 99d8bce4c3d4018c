# Cross-build for 32-bit Windows, the program as it ships.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MINGW_TRIPLE i686-w64-mingw32)
# The kind of Wine prefix its programs run in (scripts/wine-exec reads it from the cache).
set(MTE_WINE_ARCH win32 CACHE INTERNAL "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
