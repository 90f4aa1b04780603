/*
 * Holds the shared conversions between UTF-8 and Windows' UTF-16, the lookup of error texts and
 * environment variables, and the building of a security descriptor for the current user. The other
 * functions go through wide and narrow for their text. OwnerOnly::create reads the user's SID from
 * the process token, writes it into a descriptor string and has Windows parse that; the resulting
 * blocks come from LocalAlloc and are released with LocalFree.
 */
#include "platform/windows/win.h"

#include <sddl.h>

#include <cstdlib>
#include <vector>

#include "platform/portable/utf16.h"

namespace tvx::platform::win {

std::wstring wide(std::string_view utf8) {
  std::u16string u = utf8_to_utf16(utf8);
  return std::wstring(u.begin(), u.end());
}

std::string narrow(std::wstring_view utf16) {
  std::u16string u(utf16.begin(), utf16.end());
  return utf16_to_utf8(u);
}

std::filesystem::path to_path(std::string_view utf8) { return std::filesystem::path(wide(utf8)); }

std::string path_text(const std::filesystem::path& path) { return narrow(path.native()); }

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast of a pointer to a pointer. IGNORE_INSERTS leaves placeholders such as %1 alone, as there
  // are no arguments for them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n && buffer) text = narrow(std::wstring_view(buffer, n));
  if (buffer) LocalFree(buffer);
  // Full stops go too, so "Access is denied.\r\n" becomes "Access is denied"; a code without a
  // text gets the numbered fallback.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

std::optional<std::string> env(const char* name) {
  std::wstring w = wide(name);
  // This size counts the terminator, while the second call returns the length without it: for
  // "abc" 4, then 3. An empty value gives 1, then 0, and so counts as unset.
  DWORD n = GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(w.c_str(), value.data(), n);
  if (n == 0) return std::nullopt;
  value.resize(n);
  return narrow(value);
}

namespace {

// The token user's SID, copied into memory of our own (LocalAlloc).
PSID copy_user_sid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  Handle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return nullptr;
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return nullptr;
  // This SID points into buffer, which dies with the function, so the caller gets a copy to
  // release with LocalFree.
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  DWORD length = GetLengthSid(sid);
  PSID copy = LocalAlloc(LMEM_FIXED, length);
  if (copy && !CopySid(length, copy, sid)) {
    LocalFree(copy);
    return nullptr;
  }
  return copy;
}

}  // namespace

std::optional<std::string> user_sid_text() {
  PSID sid = copy_user_sid();
  if (!sid) return std::nullopt;
  wchar_t* text = nullptr;
  std::optional<std::string> out;
  if (ConvertSidToStringSidW(sid, &text)) {
    out = narrow(text);
    LocalFree(text);
  }
  LocalFree(sid);
  return out;
}

std::optional<OwnerOnly> OwnerOnly::create() {
  auto sid = user_sid_text();
  if (!sid) return std::nullopt;
  // Protected DACL: one entry, full access for this user; nothing inherited from the parent.
  std::wstring sddl = L"D:P(A;;GA;;;" + wide(*sid) + L")";
  OwnerOnly o;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                            &o.descriptor_, nullptr))
    return std::nullopt;
  o.user_ = copy_user_sid();
  o.attributes_.nLength = sizeof o.attributes_;
  // attributes() hands out a pointer into this object, so the OwnerOnly must outlive each call
  // that uses it.
  o.attributes_.lpSecurityDescriptor = o.descriptor_;
  o.attributes_.bInheritHandle = FALSE;
  return std::optional<OwnerOnly>(std::move(o));
}

// Both pointers are taken out of the source, so its destructor frees nothing and each block is
// released once.
OwnerOnly::OwnerOnly(OwnerOnly&& o) noexcept
    : descriptor_(std::exchange(o.descriptor_, nullptr)),
      user_(std::exchange(o.user_, nullptr)),
      attributes_(o.attributes_) {
  attributes_.lpSecurityDescriptor = descriptor_;
}

OwnerOnly::~OwnerOnly() {
  if (descriptor_) LocalFree(descriptor_);
  if (user_) LocalFree(user_);
}

}  // namespace tvx::platform::win
