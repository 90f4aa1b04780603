#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/command_table.h"
#include "core/json.h"

namespace tvx::live {

// What a control command answers: the `res` frame's ok, data, error (Thai, for the streamer)
// and code (a short English word for programs).
struct CommandResult {
  bool ok = true;
  json data;
  std::string error;
  std::string code;

  static CommandResult success(json data = nullptr) { return {true, std::move(data), {}, {}}; }
  static CommandResult failure(std::string error, std::string code = {}) {
    return {false, nullptr, std::move(error), std::move(code)};
  }
};

using Reply = std::function<void(CommandResult)>;

// A control command: its arguments are checked against `args` before `run` sees them. `run`
// calls `reply` exactly once, at once or later, on the helper's io_context thread.
struct ControlCommand {
  std::string name;
  std::vector<ArgSpec> args;
  std::function<void(const json& args, Reply reply)> run;
};

// The one table of control commands; every feature adds its commands here.
class Router {
 public:
  void add(ControlCommand command);
  bool has(std::string_view name) const { return commands_.count(name) > 0; }
  std::vector<std::string> names() const;
  // Unknown names, bad arguments and handler exceptions answer ok:false; never throws.
  void dispatch(const std::string& name, const json& args, Reply reply) const;

 private:
  std::map<std::string, ControlCommand, std::less<>> commands_;
};

inline constexpr const char* kUnknownCommand = "UNKNOWN_COMMAND";
inline constexpr const char* kBadArgs = "BAD_ARGS";

}  // namespace tvx::live
