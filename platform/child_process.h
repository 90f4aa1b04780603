#pragma once
// A supervised child program with pipes on its three standard streams. It dies with the
// launcher, however the launcher ends (Linux: a parent-death signal; its own process group so
// that stopping it reaches what it started too).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tvx::platform {

struct ChildEvents {
  // One line of its standard output or error, without the line feed. A line longer than the
  // limit is cut there; the rest of it up to the next line feed is dropped.
  std::function<void(bool from_stderr, std::string line)> on_line;
  // A read failure or a dropped overlong line, in words.
  std::function<void(std::string text)> on_read_error;
  // Its end: the exit code (128 + signal when a signal ended it; nothing when unknown) and a
  // description. Always the last event.
  std::function<void(std::optional<int> code, std::string description)> on_exit;
};

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> extra_env;
  size_t max_line_bytes = 64 * 1024;
};

class ChildProcess {
 public:
  // Starts the program and a watcher thread of its own that reports the events in order.
  // Returns the system's error text when it cannot be started.
  static std::variant<std::shared_ptr<ChildProcess>, std::string> start(const ChildSpec& spec,
                                                                        ChildEvents events);
  virtual ~ChildProcess() = default;

  virtual uint32_t pid() const = 0;
  // Writes to its standard input without ever blocking: a full or closed pipe fails with the
  // error text (writes of up to 4096 bytes go in whole or not at all).
  virtual std::optional<std::string> write(std::string_view bytes) = 0;
  // Ends it and everything in its process group at once (no grace period).
  virtual void kill() = 0;
};

}  // namespace tvx::platform
