#include "host/files/backup.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/core/host_context.h"
#include "host/files/file_rules.h"
#include "host/files/messages.h"
#include "platform/atomic_file.h"
#include "platform/file_dialogs.h"
#include "platform/folder_picker.h"

namespace tvx::files {
namespace {

namespace fs = std::filesystem;

bool scripted(const HostContext& host) { return host.config.file_dialogs.rfind("script:", 0) == 0; }

// The scripted double answers each dialog with the next line of its file (empty = cancelled).
std::optional<std::string> next_scripted(const HostContext& host) {
  return platform::pick_folder_scripted(host.config.file_dialogs.substr(7));
}

std::optional<std::string> ask_save(HostContext& host, const std::string& proposed) {
  if (scripted(host)) return next_scripted(host);
  if (host.window.save_file) return host.window.save_file(msg::kSaveTitle, proposed);
  return platform::save_file_dialog(msg::kSaveTitle, proposed);
}

std::optional<std::string> ask_open(HostContext& host) {
  if (scripted(host)) return next_scripted(host);
  if (host.window.open_file) return host.window.open_file(msg::kOpenTitle);
  return platform::open_file_dialog(msg::kOpenTitle);
}

}  // namespace

Outcome export_settings(HostContext& host, const std::string& content, const std::string& file_name) {
  if (content.size() > kMaxBackupBytes) return Outcome::fail(msg::kDataTooLarge);
  auto chosen = ask_save(host, clean_backup_name(file_name));
  if (!chosen) return Outcome::ok(nullptr);
  // Written beside the target and renamed over it: a failed save never leaves a cut file.
  if (auto error = platform::write_private_file_atomically(*chosen, content))
    return Outcome::fail(msg::kCannotSave + *error);
  return Outcome::ok(*chosen);
}

Outcome import_settings(HostContext& host) {
  auto chosen = ask_open(host);
  if (!chosen) return Outcome::ok(nullptr);
  std::error_code ec;
  auto size = fs::file_size(*chosen, ec);
  if (ec) return Outcome::fail(ec.message());
  if (size > kMaxBackupBytes) return Outcome::fail(msg::kFileTooLarge);
  std::ifstream in(*chosen, std::ios::binary);
  if (!in) return Outcome::fail(msg::kCannotRead + std::error_code(errno, std::generic_category()).message());
  // Read at most one byte past the limit: the file may have grown since its size was read.
  std::string text(kMaxBackupBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return Outcome::fail(std::string(msg::kCannotRead) + "read error");
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxBackupBytes) return Outcome::fail(msg::kFileTooLarge);
  if (!valid_utf8(text)) return Outcome::fail(std::string(msg::kCannotRead) + msg::kNotUtf8);
  return Outcome::ok(text);
}

}  // namespace tvx::files
