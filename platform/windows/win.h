#pragma once
// What every Windows file of this layer shares (not part of the platform API): <windows.h>,
// the UTF-8 / UTF-16 conversion at the calls, the system's error texts and a handle owner.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tvx::platform::win {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// Paths: UTF-8 text in, UTF-8 text out, whatever the C++ library's narrow encoding is.
std::filesystem::path to_path(std::string_view utf8);
std::string path_text(const std::filesystem::path& path);

// The system's text for an error code (GetLastError's), without the trailing line break.
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(GetLastError()); }

// An environment variable as UTF-8; nothing when unset or empty.
std::optional<std::string> env(const char* name);

class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  HANDLE release() { return std::exchange(h_, nullptr); }
  explicit operator bool() const { return h_ != nullptr; }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// A security description that gives this user (and nobody else) full access, for the objects
// and files that must stay private. Nothing when the user's identity cannot be read.
class OwnerOnly {
 public:
  static std::optional<OwnerOnly> create();
  ~OwnerOnly();
  OwnerOnly(OwnerOnly&& o) noexcept;
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  OwnerOnly& operator=(OwnerOnly&&) = delete;
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
  PSID user() const { return user_; }

 private:
  OwnerOnly() = default;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PSID user_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The current user's SID as text ("S-1-5-21-..."), for names of per-user objects.
std::optional<std::string> user_sid_text();

}  // namespace tvx::platform::win
