#include "platform/disks.h"

#include <vector>

#include "platform/windows/win.h"

namespace tvx::platform {
namespace fs = std::filesystem;
namespace {

// Every path a volume is mounted on (drive roots and folders), in the system's order.
std::vector<std::string> volume_paths() {
  std::vector<std::string> out;
  wchar_t volume[MAX_PATH + 1];
  HANDLE find = FindFirstVolumeW(volume, MAX_PATH + 1);
  if (find == INVALID_HANDLE_VALUE) return out;
  do {
    DWORD need = 0;
    std::vector<wchar_t> names(1024);
    if (!GetVolumePathNamesForVolumeNameW(volume, names.data(), static_cast<DWORD>(names.size()), &need)) {
      if (GetLastError() != ERROR_MORE_DATA || need > 65536) continue;
      names.assign(need, L'\0');
      if (!GetVolumePathNamesForVolumeNameW(volume, names.data(), need, &need)) continue;
    }
    for (const wchar_t* p = names.data(); *p; p += wcslen(p) + 1) out.push_back(win::narrow(p));
  } while (FindNextVolumeW(find, volume, MAX_PATH + 1));
  FindVolumeClose(find);
  return out;
}

uint64_t walk(const std::wstring& folder, int level, int max_level) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return 0;
  uint64_t sum = 0;
  do {
    std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    // Links and junctions count 0 and are not followed.
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(data.dwReserved0))
      continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (level + 1 <= max_level) sum += walk(folder + L"\\" + std::wstring(name), level + 1, max_level);
      continue;
    }
    sum += (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return sum;
}

}  // namespace

std::vector<std::string> mount_points() {
  auto out = volume_paths();
  if (!out.empty()) return out;
  // Without volume enumeration (some sandboxes), the drive roots.
  wchar_t drives[512];
  DWORD n = GetLogicalDriveStringsW(511, drives);
  if (n == 0 || n > 511) return out;
  for (const wchar_t* p = drives; *p; p += wcslen(p) + 1) out.push_back(win::narrow(p));
  return out;
}

std::optional<DiskSpace> disk_space(const std::string& mount_point) {
  ULARGE_INTEGER free_to_us{}, total{};
  if (!GetDiskFreeSpaceExW(win::wide(mount_point).c_str(), &free_to_us, &total, nullptr))
    return std::nullopt;
  return DiskSpace{total.QuadPart, free_to_us.QuadPart};
}

std::optional<VolumeSpace> volume_space(const fs::path& path) {
  fs::path probe = path;
  for (;;) {
    DWORD attributes = GetFileAttributesW(probe.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      wchar_t root[MAX_PATH + 1];
      DWORD serial = 0;
      ULARGE_INTEGER free_to_us{};
      if (GetVolumePathNameW(probe.c_str(), root, MAX_PATH + 1) &&
          GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0) &&
          GetDiskFreeSpaceExW(probe.c_str(), &free_to_us, nullptr, nullptr))
        return VolumeSpace{serial, free_to_us.QuadPart, probe};
      return std::nullopt;
    }
    if (!probe.has_relative_path()) return std::nullopt;
    probe = probe.parent_path();
  }
}

uint64_t folder_size(const fs::path& folder, int max_level) {
  DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return 0;
  std::wstring root = folder.native();
  while (root.size() > 3 && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
  return walk(root, 0, max_level);
}

}  // namespace tvx::platform
