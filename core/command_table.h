#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"

namespace tvx {

class TaskPools;

// JSON types an argument may have. The "Or Null" forms also accept a missing key.
enum class ArgType { Text, TextOrNull, Boolean, Number, Object, ObjectOrNull, Array, Any };

struct ArgSpec {
  std::string name;
  ArgType type;
};

// Immediate commands run on the caller's thread; Async ones on the task pool; Blocking ones
// (child-process waits, folder walks, dialogs) on the pool reserved for long waits.
enum class Mode { Immediate, Async, Blocking };

using Handler = std::function<Outcome(const json& args)>;
using Reply = std::function<void(Outcome)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  Mode mode = Mode::Immediate;
  Handler run;
};

// The one dispatch path from the pages to the host.
class CommandTable {
 public:
  explicit CommandTable(TaskPools* pools = nullptr) : pools_(pools) {}

  void add(Command command);
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

  // Checks the name and the arguments, runs the command where its mode says and calls
  // `reply` exactly once (possibly on another thread). Never throws.
  void dispatch(std::string_view name, const json& args, Reply reply) const;

  // Runs a command on the calling thread, whatever its mode (tests, benchmarks).
  Outcome call(std::string_view name, const json& args) const;

 private:
  TaskPools* pools_;
  std::map<std::string, Command, std::less<>> commands_;
};

// The shell's own messages for misuse of the bridge.
std::string unknown_command_message(std::string_view name);
// Returns the rejection text when `args` do not satisfy `specs`, else nothing.
std::optional<std::string> check_args(const std::vector<ArgSpec>& specs, const json& args);

}  // namespace tvx
