#pragma once
// The Linux demo game's window on the X display (see game_window_x11.cpp).
#include <signal.h>

#include <filesystem>
#include <string>

namespace demo {

enum class WindowEnd {
  NoDisplay,  // DISPLAY unset or the server refused: the game runs headless
  Closed,     // the close request (signal or the window's close button) ended the game
  Lost,       // the display went away while the game ran: it carries on headless
};

// Shows the game's window titled `title` and runs its event loop until `stop` is set (by the
// close request's signal handler, which `wait_mask` lets through while the loop waits) or the
// window's close button is pressed (ignored with `ignore_close`, like the close request).
WindowEnd run_game_window(const std::filesystem::path& dir, const std::string& title, bool ignore_close,
                          volatile sig_atomic_t& stop, const sigset_t& wait_mask);

}  // namespace demo
