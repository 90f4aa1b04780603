#include "platform/windows/files.h"

#include <aclapi.h>
#include <bcrypt.h>

namespace tvx::platform::win {

std::string random_hex() {
  unsigned char noise[8] = {};
  if (BCryptGenRandom(nullptr, noise, sizeof noise, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    // Never a fixed name: fall back to the time and the process.
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    uint64_t v = static_cast<uint64_t>(t.QuadPart) ^ (uint64_t{GetCurrentProcessId()} << 40);
    for (int i = 0; i < 8; ++i) noise[i] = static_cast<unsigned char>(v >> (8 * i));
  }
  std::string out;
  for (unsigned char b : noise) {
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

std::optional<std::string> check_own_folder(const std::filesystem::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error_text();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return path_text(path) + ": " + error_text(ERROR_ACCESS_DENIED);
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  DWORD rc = GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                   nullptr, nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return error_text(rc);
  auto me = OwnerOnly::create();
  bool ours = me && me->user() && owner && EqualSid(owner, me->user());
  // Administrators may own what an elevated copy of ours created; that is still no other user.
  if (!ours && owner) {
    ours = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != FALSE;
  }
  LocalFree(sd);
  if (!ours) return path_text(path) + " belongs to another user";
  return std::nullopt;
}

std::optional<std::string> make_owner_only(const std::filesystem::path& path) {
  auto me = OwnerOnly::create();
  if (!me) return std::string("cannot read this user's identity");
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(me->attributes()->lpSecurityDescriptor, &present, &dacl, &defaulted))
    return last_error_text();
  std::wstring name = path.native();
  DWORD rc = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                   DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                   nullptr, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return error_text(rc);
  return std::nullopt;
}

std::optional<std::string> write_all(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(file, data, chunk, &done, nullptr)) return last_error_text();
    if (done == 0) return error_text(ERROR_WRITE_FAULT);
    data += done;
    size -= done;
  }
  return std::nullopt;
}

}  // namespace tvx::platform::win
