# Cross-compiles for Windows x86-64 with Debian's mingw-w64 (posix threads:
# the win32-threads compiler has no std::thread or std::mutex).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DESK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DESK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DESK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DESK_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DESK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wide-character entry points everywhere (-municode belongs on every compile
# step, not only the link), and the C and C++ runtimes linked in so the .exe
# needs no DLL beside it.
set(CMAKE_C_FLAGS_INIT "-municode")
set(CMAKE_CXX_FLAGS_INIT "-municode")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# The compiler checks would link a plain main(), which -municode refuses.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
