#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tvx::live {

// The helper's own files in the live data folder (its command-line argument). Names are
// fixed by the code, never taken from a page; writes replace the file atomically.
class DataFolder {
 public:
  explicit DataFolder(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  // The file's text, or nothing when it is missing, unreadable or larger than `max_bytes`.
  std::optional<std::string> read(std::string_view name, std::size_t max_bytes) const;
  // Returns the system's error text on failure.
  std::optional<std::string> write(std::string_view name, std::string_view content) const;

 private:
  std::filesystem::path root_;
};

}  // namespace tvx::live
