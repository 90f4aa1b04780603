#include "platform/part_file.h"

#include <fcntl.h>
#include <io.h>

#include "platform/windows/files.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace {
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
}  // namespace

PartFile PartFile::create(const std::filesystem::path& folder, std::string* error) {
  PartFile part;
  DWORD err = 0;
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto temp = folder / win::to_path(".tvx-part-" + win::random_hex() + ".tmp");
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
      if (fd < 0) {
        CloseHandle(h);
        DeleteFileW(temp.c_str());
        err = ERROR_TOO_MANY_OPEN_FILES;
        break;
      }
      part.fd_ = fd;
      part.temp_ = temp;
      return part;
    }
    err = GetLastError();
    if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
  }
  if (error) *error = win::error_text(err);
  return part;
}




void PartFile::discard() {
  if (fd_ >= 0) _close(fd_);
  fd_ = -1;
  if (!temp_.empty()) DeleteFileW(temp_.c_str());
  temp_.clear();
}

std::optional<std::string> PartFile::write(std::string_view bytes) {
  if (fd_ < 0) return win::error_text(ERROR_INVALID_HANDLE);
  return win::write_all(handle_of(fd_), bytes.data(), bytes.size());
}

std::optional<std::string> PartFile::finish() {
  if (fd_ < 0) return win::error_text(ERROR_INVALID_HANDLE);
  DWORD err = FlushFileBuffers(handle_of(fd_)) ? 0 : GetLastError();
  if (_close(fd_) != 0 && !err) err = ERROR_WRITE_FAULT;
  fd_ = -1;
  if (err) return win::error_text(err);
  return std::nullopt;
}

PartFile::Publish PartFile::publish(const std::filesystem::path& target, std::string* error) {
  if (fd_ >= 0 || temp_.empty()) {
    if (error) *error = win::error_text(ERROR_INVALID_HANDLE);
    return Publish::Failed;
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails when anything holds the name.
  if (MoveFileExW(temp_.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    temp_.clear();
    return Publish::Done;
  }
  DWORD err = GetLastError();
  if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return Publish::Taken;
  if (err == ERROR_ACCESS_DENIED && GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
    return Publish::Taken;  // a folder of that name
  if (error) *error = win::error_text(err);
  return Publish::Failed;
}

}  // namespace tvx::platform
