/*
 * Starts from the defaults and replaces just the values that pass their check, so a missing
 * section or a bad value still gives complete settings.
 */
#include "live-helper/overlays/overlay_settings.h"

#include "core/config.h"

namespace tvx::live::overlays {

OverlaySettings overlay_settings_from(const json& config_file, std::vector<std::string>* warnings) {
  OverlaySettings s;
  // The text passed in closes the backtick opened here, so the member's name ends up quoted and
  // its expected form stays outside.
  auto warn = [warnings](const std::string& what) {
    if (warnings) warnings->push_back("config: ignoring `overlays." + what + "`");
  };
  Config shared;  // the launcher's own reading of the picture hosts, defaults included
  if (config_file.is_object()) apply_config(shared, config_file);
  s.picture_hosts = shared.tiktok_image_hosts;
  if (!config_file.is_object()) return s;
  auto it = config_file.find("overlays");
  if (it == config_file.end() || !it->is_object()) return s;
  if (auto p = it->find("port"); p != it->end()) {
    // Checked at 64 bits before narrowing, since 65536 cast to uint16_t would become 0, which
    // means any free port.
    if (p->is_number_integer() && p->get<int64_t>() >= 0 && p->get<int64_t>() <= 65535)
      s.port = static_cast<uint16_t>(p->get<int64_t>());
    else
      warn("port` (a whole number 0-65535)");
  }
  if (auto d = it->find("pagesDir"); d != it->end()) {
    if (d->is_string() && !d->get<std::string>().empty())
      s.pages_dir = d->get<std::string>();
    else
      warn("pagesDir` (a folder path)");
  }
  return s;
}

}  // namespace tvx::live::overlays
