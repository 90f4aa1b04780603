#include "platform/private_files.h"

#include <fcntl.h>
#include <io.h>

#include "platform/windows/files.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

// The handle as a C runtime descriptor, which the header's int member holds; -1 on failure
// (the handle is then closed).
int to_fd(HANDLE h) {
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

}  // namespace

std::optional<std::string> make_private_folder(const fs::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  auto access = win::OwnerOnly::create();
  if (!access) return std::string("cannot read this user's identity");
  if (!CreateDirectoryW(folder.c_str(), access->attributes())) {
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) return win::error_text(err);
    if (auto bad = win::check_own_folder(folder)) return bad;
    // One of ours from an older version may be open to others: close it.
    return win::make_owner_only(folder);
  }
  return std::nullopt;
}

std::optional<std::string> write_executable(const fs::path& file, std::string_view content) {
  if (auto bad = win::check_own_folder(file.parent_path())) return bad;
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return win::error_text(ERROR_ACCESS_DENIED);  // never through a link
  auto access = win::OwnerOnly::create();
  if (!access) return std::string("cannot read this user's identity");
  win::Handle h(CreateFileW(file.c_str(), GENERIC_WRITE, 0, access->attributes(), CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h) return win::last_error_text();
  return win::write_all(h.get(), content.data(), content.size());
}

std::variant<std::unique_ptr<PartialFile>, std::string> PartialFile::create(const fs::path& folder,
                                                                           std::string_view stem) {
  if (auto bad = win::check_own_folder(folder)) return *bad;
  fs::path path = folder / win::to_path(std::string(stem) + "." + win::random_hex() + ".part");
  auto access = win::OwnerOnly::create();
  if (!access) return std::string("cannot read this user's identity");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, access->attributes(), CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::last_error_text();
  int fd = to_fd(h);
  if (fd < 0) {
    DeleteFileW(path.c_str());
    return win::error_text(ERROR_TOO_MANY_OPEN_FILES);
  }
  return std::unique_ptr<PartialFile>(new PartialFile(std::move(path), fd));
}

PartialFile::~PartialFile() {
  if (fd_ >= 0) _close(fd_);
  if (!published_) DeleteFileW(path_.c_str());
}

std::optional<std::string> PartialFile::write(std::string_view bytes) {
  if (fd_ < 0) return win::error_text(ERROR_INVALID_HANDLE);
  if (auto error = win::write_all(handle_of(fd_), bytes.data(), bytes.size())) return error;
  size_ += bytes.size();
  return std::nullopt;
}

std::optional<std::string> PartialFile::close_for_writing() {
  if (fd_ < 0) return std::nullopt;
  int fd = fd_;
  fd_ = -1;
  bool flushed = FlushFileBuffers(handle_of(fd)) != 0;
  DWORD err = flushed ? 0 : GetLastError();
  if (_close(fd) != 0 && flushed) return win::error_text(ERROR_WRITE_FAULT);
  if (!flushed) return win::error_text(err);
  return std::nullopt;
}

std::optional<std::string> PartialFile::publish_executable(const fs::path& final_path) {
  if (auto bad = close_for_writing()) return bad;
  if (!MoveFileExW(path_.c_str(), final_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return win::last_error_text();
  path_ = final_path;
  published_ = true;
  return std::nullopt;
}

std::variant<std::unique_ptr<MappedFile>, std::string> MappedFile::open(const fs::path& file) {
  DWORD attributes = GetFileAttributesW(file.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return win::error_text(ERROR_ACCESS_DENIED);
  win::Handle h(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!h) return win::last_error_text();
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) return win::last_error_text();
  if (size.QuadPart == 0) return std::unique_ptr<MappedFile>(new MappedFile(nullptr, 0));
  win::Handle mapping(CreateFileMappingW(h.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!mapping) return win::last_error_text();
  void* data = MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  if (!data) return win::last_error_text();
  // The view keeps the mapping and the file open by itself.
  return std::unique_ptr<MappedFile>(new MappedFile(data, static_cast<size_t>(size.QuadPart)));
}

MappedFile::~MappedFile() {
  if (data_) UnmapViewOfFile(data_);
}

}  // namespace tvx::platform
