#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "devserver/db.h"
#include "devserver/minisign.h"

namespace tvx::dev {

// What both the server and the admin commands open from the data folder.
struct DataFolder {
  std::filesystem::path dir;
  SigningKey key;
  std::string launch_key;
};

bool open_data_folder(const std::filesystem::path& dir, DataFolder* out, std::string* error);
std::filesystem::path database_file(const std::filesystem::path& dir);

int run_admin(const DataFolder& data, Db& db, const std::vector<std::string>& args);
int run_server(const DataFolder& data, Db& db, int port);

std::string admin_hash_password(const std::string& pw);
bool password_matches(const std::string& hash, const std::string& pw);

}  // namespace tvx::dev
