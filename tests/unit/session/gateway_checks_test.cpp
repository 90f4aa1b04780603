/*
 * Checks the pure decisions the gateway makes around a request: which paths and upload types may
 * go out, what body is sent, and what happens to the answer. api_request_body puts the machine id
 * and the stored session into the body. On the way back screen_answer takes a new session out of
 * the answer and says whether to save it, clear the stored one or report a sign-out.
 * passes_unscreened is the shortcut that hands an answer on unparsed, so it has to agree with
 * screen_answer. Nothing here touches the network or the disk.
 */
#include <gtest/gtest.h>

#include "host/session/gateway.h"

namespace tvx {
namespace {

TEST(GatewayChecks, ApiPaths) {
  // Five bytes of prefix and 75 letters make 80, the longest path accepted.
  const std::string p80 = "/tvx/" + std::string(75, 'a');
  // Lower-case letters, digits, "_", "-" and single slashes may follow the prefix. With "?", "%"
  // and "." refused, a path cannot carry a query, an escape or a step upwards. The admin refusal
  // works on the text right after "/tvx/", so "adminx" fails too while "x/admin" passes.
  const std::pair<std::string, bool> cases[] = {
      {"/tvx/me", true},
      {"/tvx/a", true},  // 6 bytes
      {"/tvx/discord/finish", true},
      {"/tvx/account/avatar/remove", true},
      {"/tvx/presets/list", true},
      {"/tvx/x_y-z/9", true},
      {p80, true},
      {p80 + "a", false},  // 81 bytes
      {"/tvx/", false},    // bare prefix
      {"/tvx/Me", false},
      {"/tvx//me", false},
      {"/tvx/me//x", false},
      {"/tvx/admin", false},
      {"/tvx/admins/list", false},
      {"/tvx/adminx", false},
      {"/tvx/x/admin", true},
      {"/tvx/me?x=1", false},
      {"/tvx/me.json", false},
      {"/tvx/../admin", false},
      {"/tvx/me%2F", false},
      {"/kx/games/ab/gallery", false},
      {"tvx/me", false},
      {"/TVX/me", false},
      {"", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(api_path_ok(path), ok) << path;
}

TEST(GatewayChecks, GetPaths) {
  // The catalog path must match exactly. A gallery id has 2 to 64 characters and, unlike an API
  // path, takes no underscore; a slash inside it would add a path segment.
  const std::pair<std::string, bool> cases[] = {
      {"/tvx/catalog", true},
      {"/tvx/catalog/", false},
      {"/tvx/me", false},
      {"/kx/games/a/gallery", false},  // one-character id
      {"/kx/games/ab/gallery", true},
      {"/kx/games/" + std::string(64, 'z') + "/gallery", true},
      {"/kx/games/" + std::string(65, 'z') + "/gallery", false},
      {"/kx/games/space-race-2/gallery", true},
      {"/kx/games/Space/gallery", false},
      {"/kx/games/a_b/gallery", false},
      {"/kx/games/a/b/gallery", false},
      {"/kx/games//gallery", false},
      {"/kx/games/ab/gallery/", false},
  };
  for (const auto& [path, ok] : cases) EXPECT_EQ(get_path_ok(path), ok) << path;
}

TEST(GatewayChecks, UploadPathAndType) {
  EXPECT_TRUE(upload_path_ok("/tvx/account/avatar"));
  EXPECT_FALSE(upload_path_ok("/tvx/account/update"));
  EXPECT_FALSE(upload_path_ok("/tvx/account/avatar/"));
  for (const char* mime : {"image/jpeg", "image/webp", "image/png"}) EXPECT_TRUE(upload_mime_ok(mime));
  // The type is compared whole and case-sensitively, so a parameter after it or upper case is
  // enough to fail.
  for (const char* mime : {"image/gif", "image/svg+xml", "IMAGE/PNG", "image/png; x=1", ""})
    EXPECT_FALSE(upload_mime_ok(mime)) << mime;
}

TEST(GatewayChecks, RequestBody) {
  // Stands in for a machine id, which is 64 characters long.
  const std::string id(64, 'a');
  // A non-object body becomes an object holding only hwid (and session).
  EXPECT_EQ(api_request_body(json::array({1, 2}), id, std::nullopt), json({{"hwid", id}}));
  EXPECT_EQ(api_request_body("text", id, std::string("tok")),
            json({{"hwid", id}, {"session", "tok"}}));
  // The page cannot choose hwid or smuggle a session.
  EXPECT_EQ(api_request_body({{"hwid", "x"}, {"session", "forged"}, {"a", 1}}, id, std::nullopt),
            json({{"hwid", id}, {"a", 1}}));
  // With a stored session the page's value is overwritten; without one, as above, the member is
  // removed altogether.
  EXPECT_EQ(api_request_body({{"session", "forged"}}, id, std::string("real")),
            json({{"session", "real"}, {"hwid", id}}));
}

TEST(GatewayChecks, Screening) {
  const std::string long_token(300, 't');
  // One answer and the verdict on it. sent tells whether a session went out with the request. seen
  // is what the page receives, save the token to store, clear whether the stored session is
  // deleted, and signed_out the code to report when the session has ended.
  struct Case {
    json answer;
    std::string path;
    bool sent;
    json seen;
    std::optional<std::string> save;
    bool clear;
    std::optional<std::string> signed_out;
  };
  // A session string in a successful answer is always taken out before the page sees it, but the
  // 300-character one is too long to be saved. A session that is not a string is left alone. Only
  // the session-ending codes clear the store; "BAD" does not. Logout clears without reporting a
  // sign-out.
  const Case cases[] = {
      {{{"success", true}, {"session", "new"}, {"account", 1}}, "/tvx/login", false,
       {{"success", true}, {"account", 1}}, "new", false, std::nullopt},
      {{{"success", true}, {"session", long_token}}, "/tvx/login", false, {{"success", true}},
       std::nullopt, false, std::nullopt},
      {{{"success", true}, {"session", 5}}, "/tvx/me", true, {{"success", true}, {"session", 5}},
       std::nullopt, false, std::nullopt},
      {{{"success", false}, {"code", "BANNED"}}, "/tvx/me", true,
       {{"success", false}, {"code", "BANNED"}}, std::nullopt, true, "BANNED"},
      {{{"success", false}, {"code", "HWID_MISMATCH"}}, "/tvx/beat", true,
       {{"success", false}, {"code", "HWID_MISMATCH"}}, std::nullopt, true, "HWID_MISMATCH"},
      {{{"success", false}, {"code", "NO_SESSION"}}, "/tvx/me", true,
       {{"success", false}, {"code", "NO_SESSION"}}, std::nullopt, true, "NO_SESSION"},
      // No session went out: nothing to end.
      {{{"success", false}, {"code", "NO_SESSION"}}, "/tvx/me", false,
       {{"success", false}, {"code", "NO_SESSION"}}, std::nullopt, false, std::nullopt},
      // Sign-in paths never sign out.
      {{{"success", false}, {"code", "BANNED"}}, "/tvx/login", true,
       {{"success", false}, {"code", "BANNED"}}, std::nullopt, false, std::nullopt},
      {{{"success", false}, {"code", "BANNED"}}, "/tvx/discord/finish", true,
       {{"success", false}, {"code", "BANNED"}}, std::nullopt, false, std::nullopt},
      {{{"success", false}, {"code", "BAD"}}, "/tvx/me", true, {{"success", false}, {"code", "BAD"}},
       std::nullopt, false, std::nullopt},
      // Logout clears whatever the answer.
      {{{"success", false}, {"code", "X"}}, "/tvx/logout", false,
       {{"success", false}, {"code", "X"}}, std::nullopt, true, std::nullopt},
      {json::array({1}), "/tvx/me", true, json::array({1}), std::nullopt, false, std::nullopt},
  };
  for (const auto& c : cases) {
    Screened s = screen_answer(c.answer, c.path, c.sent);
    EXPECT_EQ(s.answer, c.seen) << c.answer << " " << c.path;
    EXPECT_EQ(s.save, c.save) << c.answer;
    EXPECT_EQ(s.clear, c.clear) << c.answer << " " << c.path;
    EXPECT_EQ(s.signed_out, c.signed_out) << c.answer;
    // An answer that screening changes or acts on never goes to the page unparsed.
    const bool untouched = s.answer == c.answer && !s.save && !s.clear && !s.signed_out;
    // The check runs one way only. An untouched answer may still take the full path, as an
    // ordinary failure does, which costs time but loses nothing. The reverse would leak a token to
    // the page or miss a sign-out.
    if (passes_unscreened(c.answer.dump(), c.path)) {
      EXPECT_TRUE(untouched) << c.answer << " " << c.path;
    }
  }
}

TEST(GatewayChecks, UnscreenedPass) {
  const struct {
    std::string answer, path;
    bool passes;
  } cases[] = {
      {R"({"success":true,"account":{"name":"a","session":"nested is not ours"}})", "/tvx/me", true},
      {R"([1,2])", "/tvx/me", true},
      {R"({"success":true,"session":"t"})", "/tvx/login", false},
      {R"({"success":false,"code":"X"})", "/tvx/me", false},
      {R"({"s\u0065ssion":"t"})", "/tvx/login", false},  // a name spelled with escapes
      {R"({"success":true})", "/tvx/logout", false},
      {R"({"success":true)", "/tvx/me", false},
      {"<html>", "/tvx/me", false},
  };
  for (const auto& c : cases) EXPECT_EQ(passes_unscreened(c.answer, c.path), c.passes) << c.answer;
}

}  // namespace
}  // namespace tvx
