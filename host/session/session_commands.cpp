#include "host/session/session_commands.h"

#include <memory>

#include "host/core/host_context.h"
#include "platform/file_reveal.h"
#include "platform/known_folders.h"
#include "platform/link_opener.h"
#include "host/session/discord_signin.h"
#include "host/session/gateway.h"
#include "host/session/links.h"

namespace tvx {
namespace {

// Everything the family keeps for the life of the host.
struct SessionFamily {
  // The store's callback captures `this` and the sign-in callback refers to `host`, so the family
  // must stay at its address and the host must outlive it.
  explicit SessionFamily(HostContext& host)
      : identity(host.config.launcher_secret),
        store(host.app_data, host.config.session_key, [this] { return identity.get(); }),
        gateway(host.config, store, identity, host.events),
        discord(host.config, gateway, [&host] { host.window.raise_and_focus(); }) {}

  // Members are initialised in this order, whatever the constructor's list says. The store calls
  // back into identity, the gateway takes both, and the sign-in takes the gateway, so each must
  // follow what it uses.
  MachineIdentity identity;
  SessionStore store;
  Gateway gateway;
  DiscordSignIn discord;
};

// `bytes`: an array of integers 0..255.
std::optional<std::string> byte_array(const json& values) {
  std::string out;
  out.reserve(values.size());
  for (const auto& v : values) {
    // Fractional numbers are refused, even 1.0, rather than rounded.
    if (!v.is_number_integer() && !v.is_number_unsigned()) return std::nullopt;
    auto n = v.get<int64_t>();
    // Checked before narrowing, since 256 would otherwise become byte 0. An unsigned value too big
    // for int64_t turns negative and fails here as well.
    if (n < 0 || n > 255) return std::nullopt;
    out += static_cast<char>(n);
  }
  return out;
}

Outcome open_external(const Config& config, const std::string& url) {
  if (!link_allowed(url, config.link_domains)) return Outcome::fail("ลิงก์นี้เปิดไม่ได้");
  // A value here is the error text; an empty optional means the link was opened.
  if (auto err = platform::open_link(config.link_opener, url))
    return Outcome::fail("เปิดเบราว์เซอร์ไม่ได้: " + *err);
  return Outcome::ok();
}

Outcome reveal_path(const std::string& path) {
  auto downloads = platform::known_folders().downloads;
  if (!downloads) return Outcome::fail("หาโฟลเดอร์ Downloads ไม่เจอ");
  // The accepted area is this subfolder, itself included, not the whole downloads folder.
  if (!path_inside_folder(path, *downloads / "TORVEX")) return Outcome::fail("bad path");
  if (auto err = platform::reveal_in_file_manager(path)) return Outcome::fail(*err);
  return Outcome::ok();
}

}  // namespace

void register_session_commands(HostContext& host) {
  auto family = std::make_shared<SessionFamily>(host);
  // Fills the cached identifier ahead of need; later callers, including the store's signature
  // check, just read it.
  host.warm_up_machine_id = [family] { family->identity.get(); };
  // A sign-in waiting for the browser must not hold the task pools open at exit.
  host.on_exit.push_back([family] { family->discord.cancel(); });
  auto& table = host.commands;

  table.add({"tvx_api", {{"path", ArgType::Text}, {"body", ArgType::Any}}, Mode::Async,
             [family](const json& args) {
               const auto& path = args.at("path").get_ref<const std::string&>();
               if (!api_path_ok(path)) return Outcome::fail("bad path");
               // An absent body is passed on as JSON null.
               return family->gateway.api_for_page(path, args.value("body", json()));
             }});
  table.add({"tvx_get", {{"path", ArgType::Text}}, Mode::Async, [family](const json& args) {
               const auto& path = args.at("path").get_ref<const std::string&>();
               if (!get_path_ok(path)) return Outcome::fail("bad path");
               return family->gateway.get_for_page(path);
             }});
  table.add({"tvx_upload",
             {{"path", ArgType::Text},
              {"bytes", ArgType::Array},
              {"mime", ArgType::Text},
              {"extraHeaders", ArgType::ObjectOrNull}},
             Mode::Async, [family](const json& args) {
               // Bytes are converted first, so a bad byte value is reported ahead of a bad path or
               // type.
               auto bytes = byte_array(args.at("bytes"));
               if (!bytes) return Outcome::fail("invalid args `bytes`: expected byte values 0 to 255");
               const auto& path = args.at("path").get_ref<const std::string&>();
               const auto& mime = args.at("mime").get_ref<const std::string&>();
               if (!upload_path_ok(path)) return Outcome::fail("bad path");
               if (!upload_mime_ok(mime)) return Outcome::fail("bad type");
               auto extra = args.find("extraHeaders");
               // Absent, null and {} all count as no extra headers. The gateway gets just this
               // flag, not the headers themselves.
               bool has_extra = extra != args.end() && extra->is_object() && !extra->empty();
               return family->gateway.upload(path, std::move(*bytes), mime, has_extra);
             }});
  table.add({"tvx_has_session", {}, Mode::Async,
             [family](const json&) { return Outcome::ok(family->gateway.has_session()); }});
  table.add({"tvx_discord_login", {}, Mode::Blocking,
             [family](const json&) { return family->discord.login(); }});
  table.add({"tvx_discord_cancel", {}, Mode::Immediate, [family](const json&) {
               family->discord.cancel();
               return Outcome::ok();
             }});
  table.add({"open_external", {{"url", ArgType::Text}}, Mode::Async, [&host](const json& args) {
               return open_external(host.config, args.at("url").get<std::string>());
             }});
  table.add({"reveal_path", {{"path", ArgType::Text}}, Mode::Async, [](const json& args) {
               return reveal_path(args.at("path").get<std::string>());
             }});
}

}  // namespace tvx
