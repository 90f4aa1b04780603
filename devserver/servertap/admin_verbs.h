#pragma once
// `torvex-devserver --data DIR admin servertap-<verb>`: reads or switches the running server's
// ServerTap stand-in over its plain-HTTP port with the admin key kept in DIR.
#include <filesystem>
#include <string>
#include <vector>

namespace tvx::dev::servertap {

bool is_servertap_verb(const std::string& verb);
int run_servertap_verb(const std::filesystem::path& data_dir, const std::vector<std::string>& args);

}  // namespace tvx::dev::servertap
