# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads: std::thread and
# std::mutex as on Linux). The libraries come from Debian's mingw packages and from the folder
# scripts/windows-deps fills (TVX_MINGW_DEPS, passed by scripts/build-windows); nothing is taken
# from the build machine's own libraries.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TVX_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TVX_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TVX_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TVX_MINGW_TRIPLET}-windres)

if(NOT TVX_MINGW_DEPS)
  set(TVX_MINGW_DEPS "$ENV{TVX_MINGW_DEPS}")
endif()
if(NOT TVX_MINGW_DEPS OR NOT EXISTS "${TVX_MINGW_DEPS}/.complete")
  message(FATAL_ERROR "TVX_MINGW_DEPS must name the folder scripts/windows-deps built (scripts/build-windows passes it)")
endif()
set(TVX_MINGW_DEPS "${TVX_MINGW_DEPS}" CACHE PATH "Cross-built libraries for Windows (scripts/windows-deps)")
# try_compile projects see the same folder.
set(ENV{TVX_MINGW_DEPS} "${TVX_MINGW_DEPS}")

set(CMAKE_FIND_ROOT_PATH ${TVX_MINGW_DEPS} /usr/${TVX_MINGW_TRIPLET})
# Build-time programs (protoc, the page compressor) are the build machine's; libraries, headers
# and packages only ever the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TVX_MINGW_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Every library is linked in statically (the C++ runtime and winpthread too): each program is
# one .exe that needs no DLL beside it.
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Protobuf_USE_STATIC_LIBS ON)
set(ZLIB_USE_STATIC_LIBS ON)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Suites built for Windows run under Wine.
find_program(TVX_WINE wine)
if(TVX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TVX_WINE})
endif()
