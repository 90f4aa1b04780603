# The window shell: GTK 3 + WebKitGTK. Included by this folder's CMakeLists into tvx_shell.
# The bridge script is embedded as a string; editing it re-runs the configure step.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/bridge_gtk.js)
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/bridge_gtk.js TVX_BRIDGE_GTK_JS)
string(REPLACE "/*TVX_SHORTCUTS*/null" "${TVX_BRIDGE_SHORTCUTS_JS}" TVX_BRIDGE_GTK_JS "${TVX_BRIDGE_GTK_JS}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/generated/bridge_gtk_js.h
     CONTENT "#pragma once\ninline constexpr const char kBridgeGtkJs[] = R\"tvxjs(@TVX_BRIDGE_GTK_JS@)tvxjs\";\n"
     @ONLY)

target_sources(tvx_shell PRIVATE gtk_shell.cpp gtk_bridge.cpp gtk_schemes.cpp gtk_x11.cpp gtk_downloads.cpp)
target_include_directories(tvx_shell PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(tvx_shell PUBLIC PkgConfig::GTK PkgConfig::WEBKIT tvx_net tvx_files)
