#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tvx::platform {

// Creates `folder` (with its parents) for this user only (0700). The system temporary folder
// is shared, so a folder of that name that another user owns, or a symbolic link in its place,
// is refused: the error text says why.
std::optional<std::string> make_private_folder(const std::filesystem::path& folder);

// Creates or truncates `file` (never following a symbolic link), writes `content` and makes
// it executable by this user. Returns the system's error text on failure.
std::optional<std::string> write_executable(const std::filesystem::path& file,
                                            std::string_view content);

// A download being written: a new file readable and writable by this user only (0600, not
// executable) under a name of its own in a private folder. Removed when the object goes away
// unless publish_executable() succeeded, so a failed or interrupted download leaves nothing.
class PartialFile {
 public:
  // `folder` must be a private folder of ours (see make_private_folder).
  static std::variant<std::unique_ptr<PartialFile>, std::string> create(
      const std::filesystem::path& folder, std::string_view stem);
  ~PartialFile();
  PartialFile(const PartialFile&) = delete;
  PartialFile& operator=(const PartialFile&) = delete;

  // Appends; the system's error text on failure (a full disk, say).
  std::optional<std::string> write(std::string_view bytes);
  // Flushes and closes the file for writing; the error text on failure.
  std::optional<std::string> close_for_writing();
  // Makes the finished file executable by this user and renames it to `final_path` (in the
  // same folder), replacing what was there. After success the object no longer removes it.
  std::optional<std::string> publish_executable(const std::filesystem::path& final_path);

  const std::filesystem::path& path() const { return path_; }
  uint64_t size() const { return size_; }

 private:
  PartialFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_ = -1;
  uint64_t size_ = 0;
  bool published_ = false;
};

// A whole file mapped read-only into memory: the pages come from the file, not the heap.
class MappedFile {
 public:
  static std::variant<std::unique_ptr<MappedFile>, std::string> open(
      const std::filesystem::path& file);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  MappedFile(void* data, size_t size) : data_(data), size_(size) {}
  void* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace tvx::platform
