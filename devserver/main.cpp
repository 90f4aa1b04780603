// torvex-devserver: the publisher's services on loopback over HTTPS.
#include <sodium.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "devserver/app.h"
#include "devserver/schema.h"
#include "devserver/util.h"

namespace fs = std::filesystem;
using namespace tvx::dev;

namespace {

// Returns 2 for a wrong command line, apart from the 1 of a failed start; --help prints the same
// text but exits with 0.
int usage() {
  std::cerr << "usage: torvex-devserver --data DIR [--port N]\n"
               "       torvex-devserver --data DIR admin <verb> [--flags]\n"
               "A development and test stand-in for the publisher's servers (see "
               "devserver/README.md).\n";
  return 2;
}

}  // namespace

namespace tvx::dev {

fs::path database_file(const fs::path& dir) { return dir / "torvex.db"; }

// Creates the folder and the key files when they are missing, so a first start needs no setup. It
// stops at the first failure, and `out` may then be partly filled.
bool open_data_folder(const fs::path& dir, DataFolder* out, std::string* error) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *error = "cannot create " + dir.string() + ": " + ec.message();
    return false;
  }
  // canonical needs an existing path, so it has to follow create_directories.
  out->dir = fs::canonical(dir, ec);
  if (ec) {
    *error = "cannot resolve " + dir.string();
    return false;
  }
  auto key = load_or_create_signing_key(out->dir / "minisign.key", error);
  if (!key) return false;
  out->key = *key;
  fs::path lk = out->dir / "launch.key";
  auto text = read_whole_file(lk);
  if (!text) {
    std::string fresh = hex(random_bytes(32));
    if (!write_file_atomic(lk, fresh + "\n", true)) {
      *error = "cannot write " + lk.string();
      return false;
    }
    text = fresh + "\n";
  }
  // 32 bytes in hex make 64 characters. A shorter file is rejected, and the trailing newline is
  // cut off below.
  if (text->size() < 64) {
    *error = lk.string() + " is damaged";
    return false;
  }
  out->launch_key = text->substr(0, 64);
  return true;
}

}  // namespace tvx::dev

int main(int argc, char** argv) {
  std::string data;
  int port = 0;
  std::vector<std::string> admin;
  bool is_admin = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Tested first, so everything after the word admin reaches run_admin unparsed; --data must
    // therefore come before it.
    if (is_admin) {
      admin.push_back(a);
    } else if (a == "--data" && i + 1 < argc) {
      data = argv[++i];
    } else if (a == "--port" && i + 1 < argc) {
      try {
        port = std::stoi(argv[++i]);
      } catch (...) {
        return usage();
      }
      if (port < 0 || port > 65535) return usage();
    } else if (a == "admin") {
      is_admin = true;
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      return usage();
    }
  }
  if (data.empty()) return usage();
  // Has to precede open_data_folder, which may generate keys. A result of 1 means already
  // initialised and is no error.
  if (sodium_init() < 0) {
    std::cerr << "torvex-devserver: libsodium failed to start\n";
    return 1;
  }
  DataFolder folder;
  std::string error;
  if (!open_data_folder(data, &folder, &error)) {
    std::cerr << "torvex-devserver: " << error << "\n";
    return 1;
  }
  try {
    Db db(database_file(folder.dir));
    // Both modes need the current schema, so it is updated first; a failure ends in the catch
    // below with status 1.
    db.migrate(migrations());
    if (is_admin) return run_admin(folder, db, admin);
    return run_server(folder, db, port);
  } catch (const std::exception& e) {
    std::cerr << "torvex-devserver: " << e.what() << "\n";
    return 1;
  }
}
