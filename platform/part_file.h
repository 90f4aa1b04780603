#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tvx::platform {

// A file being written under a hidden temporary name in its final folder. Only `publish`
// gives it a real name, and never over an existing file or folder; a part file that is not
// published is removed when the object goes away, so an interrupted download leaves nothing.
class PartFile {
 public:
  // Creates the temporary file in `folder`; the system's error text on failure.
  static PartFile create(const std::filesystem::path& folder, std::string* error);
  PartFile() = default;
  PartFile(PartFile&& other) noexcept;
  PartFile& operator=(PartFile&& other) noexcept;
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;
  ~PartFile();

  bool is_open() const { return fd_ >= 0; }
  // Appends bytes; the system's error text on failure.
  std::optional<std::string> write(std::string_view bytes);
  // Flushes to disk and closes; the system's error text on failure.
  std::optional<std::string> finish();

  enum class Publish { Done, Taken, Failed };
  // Gives the finished file the name `target` unless that name is taken (Taken); on Failed
  // `error` holds the system's text.
  Publish publish(const std::filesystem::path& target, std::string* error);

 private:
  void discard();
  int fd_ = -1;
  std::filesystem::path temp_;
};

}  // namespace tvx::platform
