# i686 Windows build: the released 32-bit Brannox.exe, lean. The program has
# one thread, so the win32 thread model's runtime does; every function and
# data item gets a section of its own and the linker drops those nothing
# uses; the exe is stripped. Size-optimised code comes from MinSizeRel.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TOOLCHAIN_PREFIX i686-w64-mingw32)
set(MINGW_THREAD_MODEL win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -s -Wl,--gc-sections")
