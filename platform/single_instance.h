#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::platform {

// What a second start hands to the running copy.
struct Handover {
  std::vector<std::string> argv;
  std::string cwd;
};

// The wire form: a 4-byte big-endian length, then a JSON object {"argv": [...], "cwd": "..."}.
inline constexpr size_t kMaxHandoverBytes = 64 * 1024;
std::string encode_handover(const Handover& h);
// Checks the JSON body (without the length prefix); nothing when it is not a valid handover.
std::optional<Handover> decode_handover(std::string_view body);

// One running copy per user and name. The first copy holds a lock file and listens on a Unix
// socket in a private folder under the runtime folder; later starts send their arguments there.
class SingleInstance {
 public:
  using OnSecondStart = std::function<void(Handover)>;  // called on the guard's own thread

  struct Result {
    std::unique_ptr<SingleInstance> primary;  // set when this process is the running copy
    bool handed_over = false;                  // set when a running copy took our arguments
    std::string error;                         // neither: why
  };

  // Becomes the running copy, or hands `self` to the one that runs and reports that.
  static Result acquire(const std::filesystem::path& runtime_dir, const std::string& name,
                        const Handover& self, OnSecondStart on_second_start);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  const std::filesystem::path& socket_path() const;

  struct State;

 private:
  explicit SingleInstance(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tvx::platform
