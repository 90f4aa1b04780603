# The window shell on Windows: WebView2. Included by this folder's CMakeLists into tvx_shell.
# The SDK (WebView2.h and the loader DLL) comes from scripts/webview2-sdk, which
# scripts/build-windows runs; the loader is loaded at run time and put beside torvex.exe.
set(TVX_WEBVIEW2_SDK "" CACHE PATH "The WebView2 SDK folder (scripts/webview2-sdk)")
if(NOT EXISTS "${TVX_WEBVIEW2_SDK}/build/native/include/WebView2.h")
  message(FATAL_ERROR "TVX_WEBVIEW2_SDK must name the folder scripts/webview2-sdk fetched (scripts/build-windows passes it)")
endif()
target_sources(tvx_shell PRIVATE webview2_shell.cpp webview2_runtime.cpp)
target_include_directories(tvx_shell PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
# The SDK's header as a system header (our warnings are not its), and the one header of the
# Windows SDK it includes that mingw-w64 lacks.
target_include_directories(tvx_shell SYSTEM PRIVATE ${TVX_WEBVIEW2_SDK}/build/native/include
                           ${CMAKE_CURRENT_SOURCE_DIR}/webview2_shim)
target_link_libraries(tvx_shell PUBLIC user32 ole32 shlwapi)
file(COPY ${TVX_WEBVIEW2_SDK}/build/native/x64/WebView2Loader.dll DESTINATION ${CMAKE_BINARY_DIR}/host)
