# The window shell: GTK 3 + WebKitGTK. Included by this folder's CMakeLists into tvx_shell.

target_sources(tvx_shell PRIVATE gtk_shell.cpp gtk_bridge.cpp gtk_schemes.cpp gtk_x11.cpp gtk_downloads.cpp)
target_include_directories(tvx_shell PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(tvx_shell PUBLIC PkgConfig::GTK PkgConfig::WEBKIT tvx_net tvx_files)
