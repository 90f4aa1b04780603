#pragma once
// `torvex-devserver --data DIR admin tiktok-<verb>`: drives the running server's TikTok
// stand-in over HTTPS with the admin key kept in DIR (the server must be running).
#include <filesystem>
#include <string>
#include <vector>

namespace tvx::dev::tiktok {

bool is_tiktok_verb(const std::string& verb);
int run_tiktok_verb(const std::filesystem::path& data_dir, const std::vector<std::string>& args);

}  // namespace tvx::dev::tiktok
