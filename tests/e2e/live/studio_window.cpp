#include "tests/e2e/live/studio_window.h"

#include <cstdlib>
#include <stdexcept>

#include "host/commands.h"
#include "tests/e2e/shell/harness.h"
#include "tests/support/temp_dir.h"

namespace tvx::test {

namespace fs = std::filesystem;
using nlohmann::json;

StudioWindow::StudioWindow(const DevServer& server, const fs::path& root, const std::string& user,
                           const fs::path& helper_program) {
  isolate_environment(root);
  std::string out;
  if (server.admin({"add-user", "--username", user, "--password", "Studio#2026", "--tiktok", user},
                   &out) != 0)
    throw std::runtime_error("add-user: " + out);
  // The devserver's settings, with the helper's listeners on free ports: the overlay and game
  // bridge defaults may be held by another run on this machine.
  json config = json::parse(read_file(server.config_file()));
  config["overlays"]["port"] = 0;
  config["gameBridge"]["port"] = 0;
  const fs::path config_file = root / "torvex.json";
  write_file(config_file, config.dump());
  ::setenv("TORVEX_CONFIG", config_file.c_str(), 1);  // the helper reads it too

  Config settings = load_config();
  settings.live_helper_path = helper_program.string();
  host_ = std::make_unique<HostContext>(settings);
  register_all_commands(*host_);
  shell_ = GtkShell::start(*host_, {"torvex"});
  if (!shell_) throw std::runtime_error("the window did not start");
  wait_for_bridge(shell_->view());

  if (!until_js("document.querySelector('#auth:not([hidden]) #authCard input[name=identifier]')"))
    throw std::runtime_error("no sign-in card");
  js("const f = document.querySelector('#authCard form');"
     "f.querySelector('input[name=identifier]').value = '" + user + "';"
     "f.querySelector('input[name=password]').value = 'Studio#2026';"
     "f.querySelector('button[type=submit]').click(); return null;");
  if (!until_js("M.st.authed && M.st.presetsLoaded && M.activePreset() && M.st.mediaBase"))
    throw std::runtime_error("the live studio did not connect: " +
                             js("return {helper: M.st.helperError, info: M.st.info, "
                                "auth: document.querySelector('#authCard').innerText};")
                                 .dump());
}

StudioWindow::~StudioWindow() {
  shell_.reset();
  host_.reset();  // stops the helper
  ::unsetenv("TORVEX_CONFIG");
}

// The deadline only bounds a hang: on a loaded machine the web process can take long to get to
// even a short script while the signed-in page paints.
constexpr std::chrono::milliseconds kScriptDeadline{120000};

json StudioWindow::js(const std::string& body) {
  return run_js(shell_->view(), "const M = window.TVXLive && window.TVXLive._;\n" + body,
                kScriptDeadline);
}

bool StudioWindow::until_js(const std::string& condition) {
  return pump_until(
      [&] { return js("try { return !!(" + condition + "); } catch (_) { return false; }") == true; },
      kScriptDeadline);
}

}  // namespace tvx::test
