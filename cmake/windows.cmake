# What the Windows build adds to the top-level CMakeLists (included when WIN32).

# Windows 10 and later; wide (UTF-16) Win32 calls throughout; no min/max macros.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN)

# The static libraries' headers assume DLLs unless told otherwise, and the static libraries need
# the system libraries their DLLs would have brought.
set_property(TARGET PkgConfig::SODIUM APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)

# Build-time programs run on the build machine: the page compressor comes from the Linux tree
# (scripts/build-windows builds it there and passes its path).
set(TVX_HOST_EMBED_PAGES "" CACHE FILEPATH "The build machine's embed_pages (from the Linux build)")
if(NOT EXISTS "${TVX_HOST_EMBED_PAGES}")
  message(FATAL_ERROR "TVX_HOST_EMBED_PAGES must name the Linux build's embed_pages (scripts/build-windows passes it)")
endif()
add_executable(embed_pages IMPORTED)
set_target_properties(embed_pages PROPERTIES IMPORTED_LOCATION "${TVX_HOST_EMBED_PAGES}")

# GoogleTest for the suites that run under Wine, built from Debian's source copy of it.
macro(tvx_windows_gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # It names its targets GTest::gtest, GTest::gtest_main, GTest::gmock as the installed package does.
endmacro()
