#pragma once
// What every `torvex-devserver --data DIR admin <verb>` shares: its --flag parsing, its exit
// codes and the one client that carries a stand-in's verb to the running server with the admin
// key kept in DIR.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tvx::dev::admin {

inline constexpr const char* kAdminKeyFile = "admin.key";

// A mistake in the verb's words: exit code 2 (anything else thrown gives 1).
struct Usage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// `--name value` pairs after the verb (args[0]); the names in `switches` take no value.
struct Args {
  std::map<std::string, std::string> values;
  std::map<std::string, bool> switches;
  bool has(const std::string& k) const { return values.count(k) || switches.count(k); }
  std::string get(const std::string& k) const;
  // The value of --k; Usage when it is missing or empty.
  std::string need(const std::string& k) const;
};
Args parse_args(const std::vector<std::string>& args, const std::vector<std::string>& switches = {});

// Where a stand-in takes its admin verbs on the running server.
struct Endpoint {
  std::string host;
  std::string port;
  std::string path_prefix;             // the verb is appended
  std::optional<std::string> ca_file;  // HTTPS trusting only this authority; plain HTTP without
};

// The data folder's launcher-config.json (written by the running server).
nlohmann::json launcher_config(const std::filesystem::path& dir);

// One POST of `body` to `prefix + verb`; the answer's JSON when it says success, else throws
// with its message.
nlohmann::json post_verb(const std::filesystem::path& dir, const Endpoint& at, const std::string& verb,
                         const nlohmann::json& body);

// Runs a verb: what `work` returns, 2 on Usage and 1 on any other failure, each said on stderr
// as "admin <verb>: <why>".
int run_verb(const std::string& verb, const std::function<int()>& work);

// Prints a stand-in's answer without its success field; exit code 0.
int print_answer(nlohmann::json answer);

}  // namespace tvx::dev::admin
