#include "platform/atomic_file.h"

#include "platform/windows/files.h"
#include "platform/windows/win.h"

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

int64_t unix_ns(LARGE_INTEGER filetime) {
  // 100-ns steps since 1601-01-01.
  constexpr int64_t kEpochDelta = 116444736000000000LL;
  return (filetime.QuadPart - kEpochDelta) * 100;
}

}  // namespace

std::optional<std::string> write_private_file_atomically(const fs::path& target,
                                                         std::string_view content) {
  fs::path temp = target;
  temp += L"." + win::wide(win::random_hex()) + L".tmp";
  auto access = win::OwnerOnly::create();
  if (!access) return win::path_text(target) + ": cannot read this user's identity";
  // Owner-only from its creation; a new name, so nothing of another's can be opened.
  win::Handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, access->attributes(), CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win::path_text(target) + ": " + win::last_error_text();
  auto error = win::write_all(file.get(), content.data(), content.size());
  if (!error && !FlushFileBuffers(file.get())) error = win::last_error_text();
  file.reset();
  if (!error && !MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = win::last_error_text();
  if (error) {
    DeleteFileW(temp.c_str());
    return win::path_text(target) + ": " + *error;
  }
  return std::nullopt;
}

std::optional<std::string> read_small_file(const fs::path& path, size_t max_bytes) {
  win::Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  std::string content(max_bytes + 1, '\0');
  size_t done = 0;
  while (done < content.size()) {
    DWORD got = 0;
    DWORD want = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1u << 30));
    if (!ReadFile(file.get(), content.data() + done, want, &got, nullptr)) return std::nullopt;
    if (got == 0) break;
    done += got;
  }
  if (done > max_bytes) return std::nullopt;
  content.resize(done);
  return content;
}

std::optional<FileStamp> file_stamp(const fs::path& path) {
  win::Handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
    return std::nullopt;
  FileStamp s;
  s.device = info.dwVolumeSerialNumber;
  s.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  s.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  s.modified_ns = unix_ns(basic.LastWriteTime);
  s.changed_ns = unix_ns(basic.ChangeTime);
  return s;
}

}  // namespace tvx::platform
