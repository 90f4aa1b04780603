// The API over real HTTPS: accounts, sessions, Discord, play, statistics, presets, bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <thread>
#include <regex>

#include <zlib.h>

#include "devserver/art.h"
#include "tests/e2e/devserver/suite.h"

namespace tvx::test {
namespace {

// Runs the dev server's endpoints as a launcher would and compares the JSON answers, mostly by
// their `code` field. A typical test signs up its own account and keeps the answer in `who`, whose
// `session` and `hwid` accompany later calls. Steps within a test build on server state left by
// earlier ones, such as a TikTok name set before a launch, so their order matters. Admin commands
// change that state from outside the API, and the next call must already see the change. `code_of`
// gives an empty string for an object without a code, so an unexpected success fails the
// comparison instead of throwing.
std::string code_of(const json& j) { return j.value("code", std::string()); }

TEST_F(DevserverSuite, WritesLauncherConfigPointingAtItself) {
  auto cfg = json::parse(read_file(server().config_file()));
  EXPECT_EQ(cfg["apiOrigin"], server().origin());
  EXPECT_EQ(cfg["mediaOrigin"], server().origin());
  EXPECT_EQ(cfg["discordSite"], server().origin() + "/discord");
  // The version placeholder is expected word for word: the server must write it out unfilled.
  EXPECT_EQ(cfg["updateEndpoint"],
            server().origin() + "/files/TORVEX/updater.json?v={{current_version}}");
  EXPECT_EQ(cfg["updatePubkey"].get<std::string>().size(), 152u);
  EXPECT_TRUE(std::filesystem::exists(cfg["caFile"].get<std::string>()));
  EXPECT_TRUE(cfg["linkDomains"].is_array());
  // The CA's private key must not be readable by other users of the machine. Only that one
  // permission bit is tested, so the group bits are free to vary.
  auto key_mode = std::filesystem::status(server().data_dir() / "ca-key.pem").permissions();
  EXPECT_EQ(key_mode & std::filesystem::perms::others_read, std::filesystem::perms::none);
}

TEST_F(DevserverSuite, SignUpSignInAndTheSessionIsBoundToItsMachine) {
  json who = api().signup("carol");
  EXPECT_EQ(who["account"]["username"], "carol");
  EXPECT_EQ(who["account"]["hasPassword"], true);
  EXPECT_EQ(api().call(who, "/tvx/me")["account"]["username"], "carol");

  // Same session, different machine id: the session itself is valid, so the refusal can only come
  // from the comparison with the machine it was opened on.
  json other = who;
  other["hwid"] = hwid_of('b');
  EXPECT_EQ(code_of(api().call(other, "/tvx/me")), "HWID_MISMATCH");

  json bad = api().post("/tvx/login", {{"identifier", "carol"}, {"password", "wrong-password"},
                                       {"hwid", hwid_of('a')}});
  EXPECT_EQ(code_of(bad), "INVALID_CREDENTIALS");
  EXPECT_EQ(bad["_status"], 401);
  // The identifier may be a mail address as well as a username, and the spaces around it must be
  // trimmed before the lookup.
  json by_mail = api().post("/tvx/login", {{"identifier", " carol@example.com "},
                                           {"password", "password-carol"},
                                           {"hwid", hwid_of('a')}});
  ASSERT_EQ(by_mail["success"], true) << by_mail;
  // A second sign-in opens a session of its own rather than handing back the first one.
  EXPECT_NE(by_mail["session"], who["session"]);

  EXPECT_EQ(api().call(who, "/tvx/logout")["success"], true);
  EXPECT_EQ(code_of(api().call(who, "/tvx/me")), "NO_SESSION");
  // A request with no session field at all gets the same code as one whose session has ended, so a
  // client needs only one branch for both.
  EXPECT_EQ(code_of(api().post("/tvx/me", {{"hwid", hwid_of('a')}})), "NO_SESSION");
}

TEST_F(DevserverSuite, RegisterRulesAreCheckedAgainOnTheServer) {
  api().signup("dave");
  // Each body breaks one rule and is otherwise acceptable, so the expected code names the rule
  // that fired. `DAVE` clashes with `dave`, which shows that usernames are compared without regard
  // to case. The number 5 as a username is a wrong type, reported as BAD_REQUEST and not as a
  // badly formed name.
  struct Case {
    json body;
    const char* code;
  } cases[] = {
      {{{"username", "x"}, {"email", "x@y.zz"}, {"password", "password1"}}, "USERNAME_INVALID"},
      {{{"username", "bad name"}, {"email", "x@y.zz"}, {"password", "password1"}}, "USERNAME_INVALID"},
      {{{"username", "eve"}, {"email", "not-mail"}, {"password", "password1"}}, "EMAIL_INVALID"},
      {{{"username", "eve"}, {"email", "e@y.zz"}, {"password", "short"}}, "PASSWORD_INVALID"},
      {{{"username", "DAVE"}, {"email", "e@y.zz"}, {"password", "password1"}}, "USERNAME_TAKEN"},
      {{{"username", "eve"}, {"email", "dave@example.com"}, {"password", "password1"}}, "EMAIL_TAKEN"},
      {{{"username", 5}, {"email", "e@y.zz"}, {"password", "password1"}}, "BAD_REQUEST"},
  };
  for (auto& c : cases) {
    // The machine id is added here for all the cases, so that its absence can't be what gets a
    // body refused.
    c.body["hwid"] = hwid_of('a');
    EXPECT_EQ(code_of(api().post("/tvx/register", c.body)), c.code) << c.body;
  }
}

TEST_F(DevserverSuite, ABanEndsTheSessionWithItsReason) {
  json who = api().signup("mallory");
  // The reason is Thai text, so finding it again in the message also shows that UTF-8 survives the
  // way from the command line through storage to the JSON answer.
  admin_ok({"ban", "--username", "mallory", "--reason", "โกงเกม"});
  json me = api().call(who, "/tvx/me");
  EXPECT_EQ(code_of(me), "BANNED");
  EXPECT_NE(me["message"].get<std::string>().find("โกงเกม"), std::string::npos);
  // The password is right, so the ban has to be checked at sign-in too and not just on existing
  // sessions.
  json login = api().post("/tvx/login", {{"identifier", "mallory"},
                                         {"password", "password-mallory"},
                                         {"hwid", hwid_of('a')}});
  EXPECT_EQ(code_of(login), "BANNED");
  admin_ok({"unban", "--username", "mallory"});
  // The session from before the ban works again without a new sign-in. A ban therefore has to
  // block the session while it lasts, not delete it.
  EXPECT_EQ(api().call(who, "/tvx/me")["success"], true);
  std::string out;
  // Admin commands report failure through a non-zero exit code, both for an unknown user and for
  // an unknown verb.
  EXPECT_NE(server().admin({"ban", "--username", "nobody-here"}, &out), 0);
  EXPECT_NE(server().admin({"no-such-verb"}, &out), 0);
}

// The limit counts machines, not sessions. With a limit of 1, two sign-ins from machine `a` both
// succeed and `devices` stays at 1, while the first sign-in from machine `b` is refused.
TEST_F(DevserverSuite, DeviceLimitAndSignOutEverywhere) {
  admin_ok({"add-user", "--username", "solo", "--password", "password-solo", "--max-devices", "1"});
  auto login = [&](char m) {
    return api().post("/tvx/login",
                      {{"identifier", "solo"}, {"password", "password-solo"}, {"hwid", hwid_of(m)}});
  };
  json a1 = login('a');
  ASSERT_EQ(a1["success"], true);
  json a2 = login('a');
  ASSERT_EQ(a2["success"], true);
  EXPECT_EQ(a2["account"]["devices"], 1);
  EXPECT_EQ(code_of(login('b')), "DEVICE_LIMIT");
  // Both sessions belong to the same machine, so after `logout-all` they differ only in which one
  // made the call: `w2` asked and stays signed in, `w1` is ended.
  json w1 = {{"session", a1["session"]}, {"hwid", hwid_of('a')}};
  json w2 = {{"session", a2["session"]}, {"hwid", hwid_of('a')}};
  EXPECT_EQ(api().call(w2, "/tvx/logout-all")["success"], true);
  EXPECT_EQ(code_of(api().call(w1, "/tvx/me")), "NO_SESSION");
  EXPECT_EQ(api().call(w2, "/tvx/me")["success"], true);
}

// Reads the outbox from the start and keeps overwriting `code`, so the newest reset mail for the
// address wins. Lines that aren't valid JSON are skipped, because the parse is told not to throw.
// The result is empty when no line matches, which the caller uses to prove that no mail was
// written.
std::string last_code_for(const std::filesystem::path& outbox, const std::string& email) {
  std::ifstream in(outbox);
  std::string line, code;
  while (std::getline(in, line)) {
    auto j = json::parse(line, nullptr, false);
    if (!j.is_discarded() && j.value("email", "") == email && j.value("purpose", "") == "reset") {
      EXPECT_TRUE(j.contains("username") && j.contains("at"));
      code = j["code"];
    }
  }
  return code;
}

TEST_F(DevserverSuite, PasswordResetWithTheOutboxCode) {
  json who = api().signup("frank");
  const std::string mail = "frank@example.com";
  auto outbox = server().data_dir() / "outbox.jsonl";
  auto forgot = [&] { return api().post("/tvx/forgot", {{"email", mail}}); };
  auto reset = [&](const std::string& code, const std::string& pw) {
    return api().post("/tvx/reset", {{"email", mail}, {"code", code}, {"password", pw}});
  };
  // Picks a code that is sure to differ from the real one yet has the right shape. If the real
  // code is 000000 it gives 111111, otherwise 000000, so the server gets as far as comparing it.
  auto wrong = [](const std::string& c) { return c == "000000" ? "111111" : "000000"; };

  // An unknown address gets the same answer and no mail.
  EXPECT_EQ(api().post("/tvx/forgot", {{"email", "ghost@example.com"}})["success"], true);
  EXPECT_EQ(last_code_for(outbox, "ghost@example.com"), "");

  ASSERT_EQ(forgot()["success"], true);
  std::string code = last_code_for(outbox, mail);
  ASSERT_EQ(code.size(), 6u);
  // One wrong try leaves the code usable, as the successful reset two lines further on needs it.
  EXPECT_EQ(code_of(reset(wrong(code), "new-password-1")), "CODE_WRONG");
  // Letters in the code fail the format check, which has its own answer, distinct from a
  // well-formed code that doesn't match.
  EXPECT_EQ(code_of(reset("12ab56", "new-password-1")), "CODE_INVALID");
  ASSERT_EQ(reset(code, "new-password-1")["success"], true);
  EXPECT_EQ(code_of(reset(code, "new-password-2")), "CODE_EXPIRED");  // spent
  EXPECT_EQ(code_of(api().call(who, "/tvx/me")), "NO_SESSION");      // old sessions ended
  EXPECT_EQ(api().post("/tvx/login", {{"identifier", "frank"},
                                      {"password", "new-password-1"},
                                      {"hwid", hwid_of('a')}})["success"],
            true);

  // Five wrong tries spend the code.
  ASSERT_EQ(forgot()["success"], true);
  code = last_code_for(outbox, mail);
  // Tries one to four answer CODE_WRONG and the fifth CODE_ATTEMPTS. The wrong try made against
  // the first code doesn't count here, so the counter belongs to the code and not to the account.
  // After the fifth try even the right code is refused.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(code_of(reset(wrong(code), "x-password-1")), "CODE_WRONG");
  EXPECT_EQ(code_of(reset(wrong(code), "x-password-1")), "CODE_ATTEMPTS");
  EXPECT_EQ(code_of(reset(code, "x-password-1")), "CODE_EXPIRED");

  // An expired code is refused.
  ASSERT_EQ(forgot()["success"], true);
  code = last_code_for(outbox, mail);
  // The admin command ages the code at once, which spares the test from waiting for its real
  // lifetime to pass.
  admin_ok({"expire-codes", "--username", "frank"});
  EXPECT_EQ(code_of(reset(code, "x-password-1")), "CODE_EXPIRED");
  std::string out = admin_ok({"outbox"});
  EXPECT_NE(out.find(mail), std::string::npos);
}

struct DiscordFlow {
  std::string verifier, challenge, callback_location;
};

// Runs start → the stand-in page → approve (or deny); answers the Location the browser gets.
std::string discord_until_callback(const Api& api, const std::string& challenge, bool approve,
                                   const std::string& user, int port = 45678) {
  json start = api.post("/tvx/discord/start",
                        {{"port", port}, {"challenge", challenge}, {"hwid", hwid_of('a')}});
  EXPECT_EQ(start["success"], true) << start;
  std::string url = start["url"];
  // `rfind` with position 0 can match only at the very start, so this is a prefix test: the
  // sign-in page must be on this server.
  EXPECT_EQ(url.rfind(api.url("/discord/"), 0), 0u) << url;
  Reply page = api.get(url);
  EXPECT_EQ(page.status, 200);
  std::smatch m;
  // Finds the button by its `id` and captures its `href`. The pattern expects `id` to come
  // directly before `href`, so a change to the page's markup order breaks it.
  std::regex link(std::string("id=\"") + (approve ? "approve" : "deny") + "\" href=\"([^\"]+)\"");
  EXPECT_TRUE(std::regex_search(page.body, m, link)) << page.body;
  // Inside HTML the separators between query parameters are written as `&amp;`; they have to
  // become plain `&` before the link can be requested.
  std::string href = std::regex_replace(m[1].str(), std::regex("&amp;"), "&");
  // Swaps the account name in the link, so that the caller chooses which Discord user signs in.
  // The match stops at the next `&` and leaves the other parameters alone. An empty `user` keeps
  // the link as the page gave it.
  if (!user.empty()) href = std::regex_replace(href, std::regex("user=[^&]*"), "user=" + user);
  // The redirect itself is the result: its Location points at the launcher's local port, where
  // nothing needs to be listening during the test.
  Reply hop = api.get(href);
  EXPECT_EQ(hop.status, 302);
  EXPECT_EQ(api.get(href).status, 400);  // the page's links work once
  return hop.location;
}

TEST_F(DevserverSuite, DiscordSignInChecksTheProofAndSpendsTheTicket) {
  // The verifier and challenge are a matching pair: the challenge goes in at the start and the
  // verifier has to answer it at the finish. Replacing either one alone makes the successful
  // sign-ins below fail.
  const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
  std::string loc = discord_until_callback(api(), challenge, true, "gamer.one");
  // The port is the default of `discord_until_callback`. What follows the prefix is the ticket, so
  // nothing else may come after it in the address.
  const std::string prefix = "http://127.0.0.1:45678/tvx-callback?ticket=";
  ASSERT_EQ(loc.rfind(prefix, 0), 0u) << loc;
  std::string ticket = loc.substr(prefix.size());

  // Only the last of the verifier's 43 characters is changed, so it keeps a plausible length and
  // must fail on the proof itself.
  json wrong = api().post("/tvx/discord/finish", {{"ticket", ticket},
                                                  {"verifier", verifier.substr(0, 42) + "A"},
                                                  {"hwid", hwid_of('a')}});
  EXPECT_EQ(code_of(wrong), "PKCE_FAILED");
  // The right verifier comes too late: the failed attempt has already used up the ticket. This
  // leaves just one guess per ticket.
  json reuse = api().post("/tvx/discord/finish",
                          {{"ticket", ticket}, {"verifier", verifier}, {"hwid", hwid_of('a')}});
  EXPECT_EQ(code_of(reuse), "LOGIN_EXPIRED");

  loc = discord_until_callback(api(), challenge, true, "gamer.one");
  ticket = loc.substr(prefix.size());
  json ok = api().post("/tvx/discord/finish",
                       {{"ticket", ticket}, {"verifier", verifier}, {"hwid", hwid_of('a')}});
  ASSERT_EQ(ok["success"], true) << ok;
  // `created` is still true here, so the failed attempt above can't have made an account for this
  // Discord user.
  EXPECT_EQ(ok["created"], true);
  EXPECT_EQ(ok["account"]["discord"]["name"], "gamer.one");
  EXPECT_EQ(ok["account"]["hasPassword"], false);
  json again = api().post("/tvx/discord/finish",
                          {{"ticket", ticket}, {"verifier", verifier}, {"hwid", hwid_of('a')}});
  EXPECT_EQ(code_of(again), "LOGIN_EXPIRED");

  // The same Discord account signs in to the same TORVEX account.
  loc = discord_until_callback(api(), challenge, true, "gamer.one");
  json second = api().post("/tvx/discord/finish", {{"ticket", loc.substr(prefix.size())},
                                                   {"verifier", verifier},
                                                   {"hwid", hwid_of('a')}});
  ASSERT_EQ(second["success"], true);
  // `created` is left out altogether on a later sign-in, not sent as false, so a client has to
  // test for its presence.
  EXPECT_FALSE(second.contains("created"));
  EXPECT_EQ(second["account"]["id"], ok["account"]["id"]);
  // Without a password the Discord link is the only way in, so it stays.
  json who = {{"session", second["session"]}, {"hwid", hwid_of('a')}};
  EXPECT_EQ(code_of(api().call(who, "/tvx/discord/unlink")), "NEEDS_PASSWORD");

  // Denying still returns to the launcher's callback, with an error in place of a ticket, so that
  // the launcher can stop waiting.
  EXPECT_EQ(discord_until_callback(api(), challenge, false, ""),
            "http://127.0.0.1:45678/tvx-callback?error=access_denied");
  EXPECT_EQ(code_of(api().post("/tvx/discord/start", {{"port", 0},
                                                      {"challenge", challenge},
                                                      {"hwid", hwid_of('a')}})),
            "BAD_REQUEST");
}

// Linking starts from a signed-in session and takes no port or challenge. The approve link
// therefore ends on a page with status 200 instead of a redirect, and the launcher learns of the
// link by asking `/tvx/me`.
TEST_F(DevserverSuite, DiscordLinkAndUnlink) {
  json who = api().signup("linker");
  json link = api().call(who, "/tvx/discord/link");
  ASSERT_EQ(link["success"], true);
  Reply page = api().get(link["url"].get<std::string>());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page.body, m, std::regex("id=\"approve\" href=\"([^\"]+)\"")));
  std::string href = std::regex_replace(m[1].str(), std::regex("&amp;"), "&");
  href = std::regex_replace(href, std::regex("user=[^&]*"), "user=linker.dc");
  EXPECT_EQ(api().get(href).status, 200);
  EXPECT_EQ(api().call(who, "/tvx/me")["account"]["discord"]["name"], "linker.dc");
  // Unlinking is allowed here because this account has a password, unlike the one made through
  // Discord in the test above.
  EXPECT_EQ(api().call(who, "/tvx/discord/unlink")["account"]["discord"], nullptr);
}

TEST_F(DevserverSuite, AccountChanges) {
  json who = api().signup("grace");
  json tk = api().call(who, "/tvx/account/tiktok", {{"tiktok", "@grace.live"}});
  ASSERT_EQ(tk["success"], true) << tk;
  // The leading `@` is stripped before the name is stored.
  EXPECT_EQ(tk["account"]["tiktok"], "grace.live");
  EXPECT_TRUE(tk["account"]["tiktokChangeAt"].is_string());
  EXPECT_EQ(code_of(api().call(who, "/tvx/account/tiktok", {{"tiktok", "other"}})),
            "TIKTOK_LOCKED");
  // The name is locked by now, yet the answer is TIKTOK_INVALID: the format is checked before the
  // lock. Swapping the two checks on the server would break this line.
  EXPECT_EQ(code_of(api().call(who, "/tvx/account/tiktok", {{"tiktok", "bad-name"}})),
            "TIKTOK_INVALID");

  EXPECT_EQ(code_of(api().call(who, "/tvx/account/roblox", {{"roblox", "ab"}})), "ROBLOX_INVALID");
  EXPECT_EQ(api().call(who, "/tvx/account/roblox", {{"roblox", "Grace_R"}})["account"]["roblox"],
            "Grace_R");
  EXPECT_EQ(code_of(api().call(who, "/tvx/account/roblox", {{"roblox", "Other"}})),
            "ROBLOX_LOCKED");

  // The current password is checked before anything is changed, so the update below still starts
  // from the old username.
  EXPECT_EQ(code_of(api().call(who, "/tvx/account/update",
                               {{"currentPassword", "nope"}, {"username", "grace2"}})),
            "WRONG_PASSWORD");
  // Name and password change in a single request. The sign-in afterwards uses both new values,
  // which shows that both were stored.
  json up = api().call(who, "/tvx/account/update",
                       {{"currentPassword", "password-grace"},
                        {"username", "grace2"},
                        {"newPassword", "password-new"}});
  ASSERT_EQ(up["success"], true) << up;
  EXPECT_EQ(up["account"]["username"], "grace2");
  EXPECT_EQ(api().post("/tvx/login", {{"identifier", "grace2"},
                                      {"password", "password-new"},
                                      {"hwid", hwid_of('a')}})["success"],
            true);
}

// An avatar upload sends the raw image as its body, which leaves no room for the JSON fields that
// carry the session elsewhere, so they travel as headers.
std::vector<std::string> session_headers(const json& who, const std::string& type) {
  return {"Content-Type: " + type, "x-tvx-session: " + who["session"].get<std::string>(),
          "x-tvx-hwid: " + who["hwid"].get<std::string>()};
}

// A real PNG of `size` bytes (at least the plain picture's): a text chunk pads it out.
std::string png_of_size(size_t size) {
  std::string png = dev::encode_png(2, 2, std::string(12, '\x40'));
  if (size <= png.size()) return png;
  // The end chunk of a PNG holds no data and is 12 bytes long: length, type and checksum, 4 each.
  // It is taken off here and put back last, because nothing may follow it.
  std::string iend = png.substr(png.size() - 12);
  png.resize(png.size() - 12);
  // A text chunk is a keyword, a zero byte and the text. The subtraction takes off what else will
  // be in the file: 12 bytes of framing for this chunk, 12 for the end chunk and 4 for `pad` with
  // its zero. With a 100-byte head and a wanted size of 1000, the filler is 872 bytes, and 100 +
  // 12 + 4 + 872 + 12 gives 1000.
  std::string data = "pad" + std::string(1, '\0') + std::string(size - png.size() - 12 - 12 - 4, 'x');
  std::string chunk = "tEXt" + data;
  uint32_t len = static_cast<uint32_t>(data.size());
  // The checksum covers the chunk's type and data but not its length. A wrong value would make the
  // picture invalid, and the upload at the size limit would be refused for that instead.
  uint32_t crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size())));
  // PNG stores its numbers with the highest byte first, so the loop runs from byte 3 down to byte
  // 0.
  for (int i = 3; i >= 0; --i) png += static_cast<char>((len >> (8 * i)) & 0xFF);
  png += chunk;
  for (int i = 3; i >= 0; --i) png += static_cast<char>((crc >> (8 * i)) & 0xFF);
  return png + iend;
}

TEST_F(DevserverSuite, AvatarUploadChecksTypeSizeAndSession) {
  json who = api().signup("heidi");
  std::string png = png_of_size(0);
  const std::string magic("\x89PNG\r\n\x1a\n", 8);
  std::string url = api().url("/api/tvx/account/avatar");
  Reply ok = http("POST", url, api().ca(), png, session_headers(who, "image/png"));
  ASSERT_EQ(ok.status, 200) << ok.body;
  json acc = ok.js()["account"];
  EXPECT_EQ(acc["customAvatar"], true);
  Reply pic = api().get(acc["avatar"].get<std::string>());
  // The picture comes back byte for byte, so the server must store the upload as it is and not
  // encode it again.
  EXPECT_EQ(pic.body, png);
  EXPECT_EQ(pic.content_type, "image/png");

  // The declared type and the actual bytes must agree, and matching the first few bytes isn't
  // enough. Cutting off 6 bytes removes half of the 12-byte end chunk, so a check that reads just
  // the header would let that picture through. An empty body is a bad request (400), not an
  // unsupported type (415).
  struct Case {
    std::string body, type;
    long status;
  } cases[] = {{png, "image/gif", 415},
               {png, "image/jpeg", 415},  // bytes are not a JPEG
               {"", "image/png", 400},
               {magic + std::string(100, 'p'), "image/png", 415},  // only the first bytes match
               {png.substr(0, png.size() - 6), "image/png", 415},  // cut off
               {"\xFF\xD8\xFF" + std::string(100, 'j'), "image/jpeg", 415},
               {"RIFF\x10\0\0\0WEBPVP8 " + std::string(100, 'w'), "image/webp", 415},
               {std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3 * 1024 * 1024, 'x'),
                "image/png", 413}};
  for (auto& c : cases) {
    Reply r = http("POST", url, api().ca(), c.body, session_headers(who, c.type));
    EXPECT_EQ(r.status, c.status) << c.type;
    EXPECT_EQ(r.js()["success"], false) << r.body;
  }
  // The limit includes its own value: exactly 3 MiB, 3145728 bytes, is accepted, while the case
  // above with 8 bytes more gets 413.
  std::string largest = png_of_size(3 * 1024 * 1024);
  ASSERT_EQ(largest.size(), 3u * 1024 * 1024);
  Reply exact = http("POST", url, api().ca(), largest, session_headers(who, "image/png"));
  EXPECT_EQ(exact.status, 200);
  Reply anon = http("POST", url, api().ca(), png, {"Content-Type: image/png"});
  EXPECT_EQ(anon.js()["code"], "NO_SESSION");
  json removed = api().call(who, "/tvx/account/avatar/remove");
  EXPECT_EQ(removed["account"]["customAvatar"], false);
  EXPECT_EQ(removed["account"]["avatar"], nullptr);
}

TEST_F(DevserverSuite, CatalogueShowsEveryGameStateAndPerUserAccess) {
  Reply cat = api().get("/api/tvx/catalog");
  ASSERT_EQ(cat.status, 200);
  json c = cat.js();
  // Indexed by id so that the checks don't depend on the catalogue's order. The presence check
  // comes first because `operator[]` on a map quietly adds an empty entry for a missing id.
  std::map<std::string, json> games;
  for (auto& g : c["games"]) games[g["id"]] = g;
  for (auto id : {"neon-drift", "sky-forge", "iron-tide", "star-hollow", "block-party", "vault-zero"})
    ASSERT_TRUE(games.count(id)) << id;
  EXPECT_EQ(games["iron-tide"]["status"], "maintenance");
  EXPECT_EQ(games["star-hollow"]["status"], "coming_soon");
  EXPECT_EQ(games["block-party"]["platform"], "roblox");
  EXPECT_EQ(games["vault-zero"]["access"]["ok"], false);
  EXPECT_EQ(games["neon-drift"]["productName"], "Neon Drift");
  EXPECT_EQ(games["neon-drift"]["exe"], "NeonDrift");
  for (auto key : {"name", "tagline", "description", "cover", "logo", "screenshots", "video",
                   "updater", "pubkey", "badge", "order", "categories", "access", "played"})
    EXPECT_TRUE(games["neon-drift"].contains(key)) << key;
  EXPECT_FALSE(c["categories"].empty());
  EXPECT_TRUE(c["categories"][0].contains("nameEn"));
  ASSERT_FALSE(c["banners"].empty());
  Reply img = api().get(c["banners"][0]["image"].get<std::string>());
  EXPECT_EQ(img.status, 200);
  // The first byte of a PNG is not a letter, so the readable part of the signature starts at
  // position 1.
  EXPECT_EQ(img.body.substr(1, 3), "PNG");
  EXPECT_EQ(api().get(games["neon-drift"]["cover"].get<std::string>()).status, 200);

  json who = api().signup("ivan");
  // Asks for the library anew on each call, so a change of access made in between shows up. If the
  // game is missing it returns null, and the comparisons then fail without a crash.
  auto vault = [&] {
    json lib = api().call(who, "/tvx/library");
    for (auto& g : lib["games"])
      if (g["id"] == "vault-zero") return g;
    return json();
  };
  EXPECT_EQ(vault()["access"]["reason"], "NO_ACCESS");
  // Access is granted while the server runs and the user is signed in; the next library call must
  // show it without a new sign-in.
  admin_ok({"set-access", "--game", "vault-zero", "--username", "ivan", "--allow"});
  EXPECT_EQ(vault()["access"]["ok"], true);
  json lib = api().call(who, "/tvx/library");
  EXPECT_EQ(lib["account"]["username"], "ivan");
  EXPECT_TRUE(lib["categories"].is_array() && lib["banners"].is_array());
}

TEST_F(DevserverSuite, GalleryIsPublic) {
  // No session is sent with any request in this test, the pictures included.
  json g = api().get("/api/kx/games/neon-drift/gallery").js();
  ASSERT_EQ(g["success"], true);
  ASSERT_FALSE(g["images"].empty());
  for (auto key : {"id", "url", "thumb", "name", "w", "h"}) EXPECT_TRUE(g["images"][0].contains(key));
  for (auto key : {"gift", "name", "cost", "icon", "text", "text_en"})
    EXPECT_TRUE(g["wishes"][0].contains(key));
  EXPECT_EQ(api().get(g["images"][0]["url"].get<std::string>()).status, 200);
  EXPECT_EQ(api().get(g["images"][0]["thumb"].get<std::string>()).status, 200);
  Reply missing = api().get("/api/kx/games/no-such-game/gallery");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.js()["code"], "GAME_NOT_FOUND");
}

TEST_F(DevserverSuite, LaunchNeedsTikTokAndGivesABoundToken) {
  json who = api().signup("judy");
  // This game is open to the account, so the missing TikTok name is the only obstacle. It has to
  // be set before the later launches, which expect other codes.
  EXPECT_EQ(code_of(api().call(who, "/tvx/launch", {{"game", "neon-drift"}})), "NEEDS_TIKTOK");
  api().call(who, "/tvx/account/tiktok", {{"tiktok", "judy_tt"}});
  json l = api().call(who, "/tvx/launch", {{"game", "neon-drift"}});
  ASSERT_EQ(l["success"], true) << l;
  std::string token = l["token"];
  EXPECT_TRUE(std::regex_match(token, std::regex("[A-Za-z0-9._-]{1,4096}")));
  EXPECT_EQ(l["game"]["productName"], "Neon Drift");
  json v = api().post("/tvx/launch/verify", {{"token", token}});
  EXPECT_EQ(v["user"]["username"], "judy");
  EXPECT_EQ(v["game"], "neon-drift");
  // Changes one character near the end, and to something sure to differ: `A` becomes `B`, anything
  // else becomes `A`. The token still uses permitted characters, so the refusal must come from the
  // check of its contents.
  token[token.size() - 2] = token[token.size() - 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(code_of(api().post("/tvx/launch/verify", {{"token", token}})), "BAD_TOKEN");
  EXPECT_EQ(code_of(api().call(who, "/tvx/launch", {{"game", "iron-tide"}})), "MAINTENANCE");
  EXPECT_EQ(code_of(api().call(who, "/tvx/launch", {{"game", "star-hollow"}})), "COMING_SOON");
  EXPECT_EQ(code_of(api().call(who, "/tvx/launch", {{"game", "vault-zero"}})), "NO_ACCESS");
  EXPECT_EQ(code_of(api().call(who, "/tvx/launch", {{"game", "nope-game"}})), "GAME_NOT_FOUND");
  json lib = api().call(who, "/tvx/library");
  for (auto& g : lib["games"]) {
    if (g["id"] == "neon-drift") {
      EXPECT_EQ(g["played"]["count"], 1);
    }
  }
}

TEST_F(DevserverSuite, HeartbeatsFeedStatisticsAndLiveTargets) {
  json streamer = api().signup("kim");
  json viewer = api().signup("leo");
  api().call(streamer, "/tvx/account/tiktok", {{"tiktok", "kim_live"}});
  api().call(streamer, "/tvx/launch", {{"game", "neon-drift"}});
  // No `startedAt` is given, so the server has nothing by which to recognise the stream after a
  // break.
  json live = {{"on", true}, {"tiktok", "kim_live"}, {"viewers", 42}, {"diamonds", 7},
               {"likes", 100}};
  ASSERT_EQ(api().call(streamer, "/tvx/beat", {{"game", "neon-drift"}, {"live", live}})["success"],
            true);
  EXPECT_EQ(api().call(streamer, "/tvx/beat", {{"game", nullptr}, {"live", nullptr}})["success"],
            true);
  json again = api().call(streamer, "/tvx/beat", {{"game", "neon-drift"}, {"live", live}});
  ASSERT_EQ(again["success"], true);
  json targets = api().call(viewer, "/tvx/live/test-target");
  // The whole list is compared, so another account still live on this server at that moment would
  // fail the check. The streamer's own request below comes back empty because one's own stream is
  // left out.
  EXPECT_EQ(targets["targets"], json::array({"kim_live"}));
  EXPECT_EQ(api().call(streamer, "/tvx/live/test-target")["targets"], json::array());

  json s = api().call(streamer, "/tvx/stats", {{"days", 7}});
  ASSERT_EQ(s["success"], true) << s;
  EXPECT_EQ(s["range"]["days"], 7);
  // The three beats are sent without any pause, yet at least 30 seconds are expected, so app time
  // can't be just the clock time between beats.
  EXPECT_GE(s["totals"]["appSeconds"].get<int>(), 30);
  EXPECT_EQ(s["totals"]["launches"], 1);
  EXPECT_EQ(s["totals"]["distinctGames"], 1);
  ASSERT_EQ(s["games"].size(), 1u);
  EXPECT_EQ(s["games"][0]["game"], "neon-drift");
  // The range spans seven days but `daily` has one entry: days without activity are left out, not
  // filled with zeros.
  EXPECT_EQ(s["daily"].size(), 1u);
  EXPECT_EQ(s["live"]["peakViewers"], 42);
  EXPECT_EQ(s["live"]["sessions"], 2);  // the stream went off and on again

  json custom = api().call(viewer, "/tvx/stats",
                           {{"from", "2026-01-01T00:00:00Z"}, {"to", "2026-01-14T23:59:59Z"}});
  // Both end days count: from the start of the 1st to the last second of the 14th makes 14 days.
  EXPECT_EQ(custom["range"]["days"], 14);
  // Eight days is not an accepted length, the second range ends before it starts, and the third
  // has no readable dates. All of them give the same code.
  for (json bad : {json{{"days", 8}}, json{{"from", "2026-02-01T00:00:00Z"}, {"to", "2026-01-01T00:00:00Z"}},
                   json{{"from", "yesterday"}, {"to", "today"}}})
    EXPECT_EQ(code_of(api().call(viewer, "/tvx/stats", bad)), "BAD_RANGE") << bad;
}

// One stream seen through sign-ins, launcher restarts and reconnects is one LIVE: its figures
// are carried on (a restarted helper counts again from 0), and only a stream with another
// start is a new one.
TEST_F(DevserverSuite, OneStreamCountsOnceAcrossReconnects) {
  json who = api().signup("ollie");
  api().call(who, "/tvx/account/tiktok", {{"tiktok", "ollie_live"}});
  const std::string start = "2026-12-20T18:00:00Z";
  // `started` is taken as JSON so that a step can pass null for a start that isn't known. A failed
  // ASSERT leaves only this lambda, not the test, so the steps after it still run.
  auto on = [&](json session, int viewers, int diamonds, int likes, json started) {
    json live = {{"on", true}, {"tiktok", "ollie_live"}, {"viewers", viewers}, {"diamonds", diamonds},
                 {"likes", likes}, {"startedAt", started}};
    ASSERT_EQ(api().call(session, "/tvx/beat", {{"game", nullptr}, {"live", live}})["success"], true);
  };
  auto off = [&](json session) {
    ASSERT_EQ(api().call(session, "/tvx/beat", {{"game", nullptr}, {"live", nullptr}})["success"], true);
  };
  // The figures are totals for the account after the step, not the step's own share, so each step
  // relies on those before it and they can't be reordered.
  struct Step {
    const char* what;
    std::function<void()> run;
    int sessions, diamonds, peak;
  };
  json again = who;
  // Diamonds grow by the difference between beats, and a count below the last one starts again
  // from 0. So 40 then 64 gives 64; the restarted helper's 0 then 10 adds 10 for 74; the new
  // session's 12 then 16 adds 2 and 4 for 80. Counting that 12 in full would give 90. The new
  // stream's 5 is added whole, for 85.
  std::vector<Step> steps = {
      {"first beats", [&] { on(who, 10, 40, 100, start); on(who, 12, 64, 150, start); }, 1, 64, 12},
      {"reconnect with the counts carried on", [&] { off(who); on(who, 9, 64, 150, start); }, 1, 64, 12},
      {"a restarted helper counts from 0 again",
       [&] { off(who); on(who, 20, 0, 0, start); on(who, 20, 10, 30, start); }, 1, 74, 20},
      {"signed in again: another session, the same stream",
       [&] {
         json r = api().post("/tvx/login", {{"identifier", "ollie"}, {"password", "password-ollie"}, {"hwid", who["hwid"]}});
         ASSERT_EQ(r["success"], true) << r;
         again = {{"session", r["session"]}, {"hwid", who["hwid"]}};
         on(again, 5, 12, 40, nullptr);  // the start is not known yet right after the reconnect
         on(again, 6, 16, 50, start);
       },
       1, 80, 20},
      {"a stream with another start is a new LIVE", [&] { on(again, 3, 5, 1, "2026-12-20T21:30:00Z"); }, 2, 85, 20},
  };
  for (const auto& step : steps) {
    step.run();
    // Asked with the first session throughout, although later beats come from the second: the
    // figures belong to the account, not to the session that sent them.
    json s = api().call(who, "/tvx/stats", {{"days", 7}});
    ASSERT_EQ(s["success"], true) << step.what << s;
    EXPECT_EQ(s["live"]["sessions"], step.sessions) << step.what;
    EXPECT_EQ(s["live"]["diamonds"], step.diamonds) << step.what;
    EXPECT_EQ(s["live"]["peakViewers"], step.peak) << step.what;
  }
}

// A launch counts once the game is seen running (its first heartbeat, or the game checking its
// pass), once per play: the passes asked for by pre-game checks that failed or were tried
// again count for nothing.
TEST_F(DevserverSuite, LaunchesCountOnlyWhenTheGameRan) {
  json who = api().signup("pia");
  api().call(who, "/tvx/account/tiktok", {{"tiktok", "pia_tt"}});
  auto launches = [&] { return api().call(who, "/tvx/stats", {{"days", 7}})["totals"]["launches"].get<int>(); };
  // The game is taken as JSON so that the same helper can send a name or null, which means that no
  // game is running.
  auto beat = [&](json game) {
    ASSERT_EQ(api().call(who, "/tvx/beat", {{"game", game}, {"live", nullptr}})["success"], true);
  };
  // The three passes are all still unused when the game first reports in, and together they must
  // count as one launch, not three.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(api().call(who, "/tvx/launch", {{"game", "neon-drift"}})["success"], true);
  EXPECT_EQ(launches(), 0);  // three checks, none passed
  beat(nullptr);
  EXPECT_EQ(launches(), 0);
  beat("neon-drift");  // the game runs
  EXPECT_EQ(launches(), 1);
  beat("neon-drift");
  // Ends the play, so the next beat with the game is a new start and not a continuation. It still
  // adds nothing, as no pass was asked for since the last one counted.
  beat(nullptr);
  beat("neon-drift");  // running again without a new pass: started outside the launcher
  EXPECT_EQ(launches(), 1);
  json pass = api().call(who, "/tvx/launch", {{"game", "neon-drift"}});
  ASSERT_EQ(api().post("/tvx/launch/verify", {{"token", pass["token"]}})["game"], "neon-drift");
  EXPECT_EQ(launches(), 2);  // the game checked its pass
  // Checking the same pass again, and then a fresh start of the game, must both leave the count at
  // 2. Whichever signal comes first uses up the pass.
  ASSERT_EQ(api().post("/tvx/launch/verify", {{"token", pass["token"]}})["game"], "neon-drift");
  beat(nullptr);
  beat("neon-drift");
  EXPECT_EQ(launches(), 2);  // one pass, one launch
}

TEST_F(DevserverSuite, PresetsBelongToTheirAccount) {
  json who = api().signup("mona");
  json other = api().signup("nina");
  EXPECT_EQ(api().call(who, "/tvx/presets/list")["presets"], json::array());
  json made = api().call(who, "/tvx/presets/save",
                         {{"name", "Preset 1"}, {"data", {{"actions", json::array()}}}});
  ASSERT_EQ(made["success"], true) << made;
  std::string id = made["id"];
  ASSERT_EQ(made["presets"].size(), 1u);
  EXPECT_EQ(made["presets"][0]["name"], "Preset 1");
  EXPECT_TRUE(made["presets"][0]["updatedAt"].is_string());

  // An `id` in the request turns the save into an update. The answer then carries no `id` of its
  // own; only a newly made preset gets one.
  json upd = api().call(who, "/tvx/presets/save",
                        {{"id", id}, {"name", "Renamed"}, {"data", {{"soundCutoff", false}}}});
  EXPECT_EQ(upd["presets"][0]["name"], "Renamed");
  EXPECT_EQ(upd["presets"][0]["data"]["soundCutoff"], false);
  EXPECT_FALSE(upd.contains("id"));

  // Someone else's preset is answered as one that doesn't exist, for saving and deleting alike, so
  // the answer doesn't give away that the id is in use.
  EXPECT_EQ(code_of(api().call(other, "/tvx/presets/save",
                               {{"id", id}, {"name", "x"}, {"data", json::object()}})),
            "PRESET_NOT_FOUND");
  EXPECT_EQ(code_of(api().call(other, "/tvx/presets/delete", {{"id", id}})), "PRESET_NOT_FOUND");
  EXPECT_EQ(code_of(api().call(who, "/tvx/presets/save",
                               {{"name", std::string(61, 'n')}, {"data", json::object()}})),
            "PRESET_NAME");
  EXPECT_EQ(code_of(api().call(who, "/tvx/presets/save", {{"name", "x"}, {"data", "text"}})),
            "BAD_REQUEST");
  // Two limits apply. At 260 KiB the request is still read and the preset itself is refused; at
  // 400 KiB the body as a whole is too large and gets status 413.
  json big = api().call(who, "/tvx/presets/save",
                        {{"name", "big"}, {"data", {{"blob", std::string(260 * 1024, 'b')}}}});
  EXPECT_EQ(code_of(big), "PRESET_TOO_LARGE");
  json huge = api().call(who, "/tvx/presets/save",
                         {{"name", "big"}, {"data", {{"blob", std::string(400 * 1024, 'b')}}}});
  EXPECT_EQ(code_of(huge), "TOO_LARGE");
  EXPECT_EQ(huge["_status"], 413);

  // The list is empty after one delete, so none of the refused saves above left a preset behind.
  EXPECT_EQ(api().call(who, "/tvx/presets/delete", {{"id", id}})["presets"], json::array());
}

TEST_F(DevserverSuite, MalformedRequestsGetJsonErrors) {
  const char* paths[] = {"/tvx/login", "/tvx/register", "/tvx/me", "/tvx/beat",
                         "/tvx/presets/save", "/tvx/discord/finish", "/tvx/stats"};
  // `[1,2]`, `"text"` and `null` are valid JSON but not objects, and get the same code as broken
  // text. Some of the paths need a session, yet they answer BAD_JSON too, so the body is checked
  // before the session.
  const char* bodies[] = {"{bad", "[1,2]", "\"text\"", "{\"a\":", "\xff\xfe", "null"};
  for (auto p : paths)
    for (auto b : bodies) {
      Reply r = api().raw_post(p, b);
      json j = r.js();
      // Stops the test if the answer isn't JSON, since the field checks below would have nothing
      // meaningful to read.
      ASSERT_FALSE(j.is_discarded()) << p << " " << b << ": " << r.body;
      EXPECT_EQ(j["success"], false);
      EXPECT_EQ(j["code"], "BAD_JSON") << p << " " << b;
      EXPECT_EQ(r.status, 400);
      EXPECT_NE(r.content_type.find("application/json"), std::string::npos);
    }
  json who = api().signup("olga");
  // The path and the body vary while the sign-in data is filled in later. Two spaces as an
  // identifier are trimmed to nothing and count as missing, whereas a wrong type or 300 characters
  // make a bad request.
  struct Case {
    const char* path;
    json body;
    const char* code;
  } cases[] = {
      {"/tvx/login", {{"identifier", 5}, {"password", "x"}}, "BAD_REQUEST"},
      {"/tvx/login", {{"identifier", std::string(300, 'a')}, {"password", "x"}}, "BAD_REQUEST"},
      {"/tvx/login", {{"identifier", "  "}, {"password", "x"}}, "MISSING_FIELDS"},
      {"/tvx/beat", {{"game", 12}}, "BAD_REQUEST"},
      {"/tvx/beat", {{"game", "../x"}}, "BAD_REQUEST"},
      {"/tvx/beat", {{"live", "on"}}, "BAD_REQUEST"},
      {"/tvx/launch", {{"game", json::array()}}, "BAD_REQUEST"},
      {"/tvx/account/tiktok", {{"tiktok", nullptr}}, "BAD_REQUEST"},
  };
  for (auto& c : cases) {
    json body = c.body;
    // The other paths need a session. A valid one is added so that the refusal comes from the bad
    // field and not from NO_SESSION.
    if (std::string(c.path) != "/tvx/login") {
      body["session"] = who["session"];
    }
    body["hwid"] = hwid_of('a');
    EXPECT_EQ(code_of(api().post(c.path, body)), c.code) << c.path << " " << c.body;
  }
  // The session is valid but the machine id is malformed. That is a bad request, unlike a
  // well-formed id of another machine, which gives HWID_MISMATCH.
  EXPECT_EQ(code_of(api().post("/tvx/me", {{"session", who["session"]}, {"hwid", "short"}})),
            "BAD_REQUEST");
  Reply unknown = api().raw_post("/tvx/no-such-thing", "{}");
  EXPECT_EQ(unknown.status, 404);
  EXPECT_EQ(unknown.js()["code"], "NOT_FOUND");
  Reply get_post = api().get("/api/tvx/login");
  EXPECT_EQ(get_post.status, 405);
  EXPECT_EQ(get_post.js()["success"], false);
  EXPECT_EQ(api().get("/api/elsewhere").js()["code"], "NOT_FOUND");
  // A header name can't contain a space, so this request is already broken at the HTTP level. Even
  // then the answer has to be JSON with a code.
  Reply bad_http = http("POST", api().url("/api/tvx/login"), api().ca(), "{}",
                        {"Content-Type: application/json", "Bad Header: x"});
  EXPECT_EQ(bad_http.status, 400);
  EXPECT_EQ(bad_http.js()["code"], "BAD_HTTP");
  // Spaces before the object are legal JSON, so size is the only thing wrong here. This path
  // refuses 70 KiB while saving a preset gets past this check at 260 KiB: the body limit depends
  // on the path.
  Reply too_big = api().raw_post("/tvx/login", std::string(70 * 1024, ' ') + "{}");
  EXPECT_EQ(too_big.status, 413);
  EXPECT_EQ(too_big.js()["code"], "TOO_LARGE");
}

// All the threads share one session, so the calls compete for the same account. Odd threads write
// heartbeats while even ones read the account, six of each.
TEST_F(DevserverSuite, ManyClientsAtOnce) {
  json who = api().signup("quinn");
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 12; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        json body = t % 2 ? json{{"game", "neon-drift"}, {"live", nullptr}} : json::object();
        json r = api().call(who, t % 2 ? "/tvx/beat" : "/tvx/me", body);
        // The threads only count successes, and the check is made once after all have joined. The
        // counter is atomic because they raise it at the same time; 12 threads with 10 calls each
        // must give 120.
        if (r.value("success", false)) ++good;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(good.load(), 120);
}

TEST_F(DevserverSuite, RestartKeepsAccountsAndSessions) {
  json who = api().signup("pat");
  int port = server().port();
  server().stop();
  server().start();
  // The port must stay the same, as clients hold addresses that contain it.
  EXPECT_EQ(server().port(), port);
  // The session from before the restart is used without signing in again, so sessions have to be
  // stored and not merely held in memory.
  EXPECT_EQ(api().call(who, "/tvx/me")["account"]["username"], "pat");
}

}  // namespace
}  // namespace tvx::test
