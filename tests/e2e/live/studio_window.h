#pragma once
// The real window with the live studio running: an account signed in through the sign-in card
// against a devserver, the live pages talking to the real tvx-live that the host started for
// them (live_start), with the presets loaded from the server. Used by the window suites and the
// WIN benchmark.
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/core/host_context.h"
#include "host/shell/gtk_shell.h"
#include "tests/support/devserver_process.h"

namespace tvx::test {

class StudioWindow {
 public:
  // Points the environment at `root`, adds `user` (TikTok name the same) to `server`, signs in
  // and waits until the live module is connected to the helper. Throws when it never gets there.
  StudioWindow(const DevServer& server, const std::filesystem::path& root, const std::string& user,
               const std::filesystem::path& helper_program);
  ~StudioWindow();

  // Runs `body` as an async function in the page (the live module's internals are `M`).
  nlohmann::json js(const std::string& body);
  // Pumps the window until `condition` (a page expression) holds; false after two minutes.
  bool until_js(const std::string& condition);

  HostContext& host() { return *host_; }
  GtkWindow* window() const { return shell_->window(); }
  // The helper's data folder (its sounds live under sounds/).
  std::filesystem::path live_data() const { return host_->app_data / "live"; }

 private:
  std::unique_ptr<HostContext> host_;
  std::unique_ptr<GtkShell> shell_;
};

}  // namespace tvx::test
