/*
 * Checks the Discord sign-in helpers without network or browser: building the PKCE pair, vetting
 * the authorization address, reading the browser's request to the loopback listener, and answering
 * it. The tests follow that order of a sign-in. parse_loopback_request yields a LoopbackRequest,
 * from which callback_response makes the browser page and callback_failure the JSON result for the
 * program. Error codes are cleaned and turned into Thai text on the way, and both outputs must
 * agree on that text.
 */
#include <gtest/gtest.h>

#include "host/session/discord.h"

namespace tvx {
namespace {

TEST(Discord, PkceMatchesTheRfcExample) {
  // 32 raw bytes. Base64url without padding turns them into 43 characters, the verifier expected
  // below.
  const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37,  79,  250, 96,
                                  125, 216, 173, 187, 186, 22,  212, 37,  77,  105, 214,
                                  191, 240, 91,  88,  5,   88,  83,  132, 141, 121};
  // The length is passed explicitly because the array has no terminating zero. The challenge is
  // the base64url SHA-256 of the verifier's text, not of these raw bytes.
  Pkce p = make_pkce(std::string_view(reinterpret_cast<const char*>(octets), sizeof octets));
  EXPECT_EQ(p.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(p.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Discord, ErrorCodes) {
  // Cleaning drops characters instead of replacing them and cuts the result to 32, so 40 x's
  // become 32. The Thai letter is three bytes and all of them go. Its literal is split before "A"
  // because A is a hex digit and would otherwise join the \x81 escape.
  const std::pair<std::string, std::string> cleaned[] = {
      {"access_denied", "access_denied"},
      {"access-denied", "accessdenied"},
      {"<script>BANNED</script>", "scriptBANNEDscript"},
      {std::string(40, 'x'), std::string(32, 'x')},
      {"\xE0\xB8\x81" "A", "A"},
      {"", ""},
  };
  for (const auto& [in, out] : cleaned) EXPECT_EQ(clean_error_code(in), out) << in;
  // Several codes share one text. The lookup is case-sensitive, so "banned" gets the general
  // message just as an empty code does.
  const std::pair<std::string, std::string> messages[] = {
      {"BANNED", "บัญชีนี้ถูกระงับการใช้งาน"},
      {"EXPIRED", "ลิงก์เข้าสู่ระบบหมดอายุ — ลองใหม่อีกครั้ง"},
      {"LOGIN_EXPIRED", "ลิงก์เข้าสู่ระบบหมดอายุ — ลองใหม่อีกครั้ง"},
      {"CANCELLED", "ยกเลิกการเข้าสู่ระบบในหน้า Discord แล้ว"},
      {"access_denied", "ยกเลิกการเข้าสู่ระบบในหน้า Discord แล้ว"},
      {"banned", kDiscordFailedMessage},
      {"", kDiscordFailedMessage},
  };
  for (const auto& [code, text] : messages) EXPECT_EQ(discord_error_message(code), text) << code;
}

TEST(Discord, AuthorizationUrl) {
  const std::string site = "https://discord.com";
  // The address must start with the site followed by a slash. That slash is what refuses
  // "discord.com.evil.com" and "discord.comx", and also the bare site. The values are json so that
  // a number or null in place of a string is shown to give false.
  const std::pair<json, bool> cases[] = {
      {"https://discord.com/oauth2/authorize?x=1", true},
      {"https://discord.com/", true},
      {"https://discord.com", false},
      {"https://discord.com.evil.com/", false},
      {"https://discord.comx/", false},
      {"http://discord.com/oauth2", false},
      {"https://evil.com/https://discord.com/", false},
      {42, false},
      {nullptr, false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(discord_url_ok(url, site), ok) << url;
  EXPECT_FALSE(discord_url_ok("http://127.0.0.1:5/x", "http://127.0.0.1:5"));  // the site must be HTTPS
}

TEST(Discord, LoopbackRequests) {
  // Expected outcome for one received head. complete means a result is returned at all; when it is
  // false the remaining fields are not compared.
  struct Case {
    std::string head;
    bool complete;
    bool callback;
    std::optional<std::string> ticket, error;
  };
  // One line feed completes a head; the blank line after the headers is not awaited, while 8192
  // bytes without a line feed stay incomplete. The path counts as the callback only with a "?"
  // after it. The first ticket wins over a repeated one, a name without "=" gives an empty string
  // rather than nothing, and "#" ends the query. In "a%2Bb+c" the plain plus becomes a space but
  // %2B stays a plus, giving "a+b c".
  const Case cases[] = {
      {"GET /tvx-callback?ticket=abc HTTP/1.1\r\nHost: x\r\n\r\n", true, true, "abc", std::nullopt},
      {"GET /tvx-callback?error=access_denied HTTP/1.1\r\n", true, true, std::nullopt,
       "access_denied"},
      {"GET /tvx-callback?ticket=a%2Bb+c&error=X&ticket=second HTTP/1.1\n", true, true, "a+b c",
       "X"},
      {"GET /tvx-callback?other=1 HTTP/1.1\r\n", true, true, std::nullopt, std::nullopt},
      {"GET /tvx-callback?ticket HTTP/1.1\r\n", true, true, "", std::nullopt},
      {"GET /tvx-callback?ticket=t#x HTTP/1.1\r\n", true, true, "t", std::nullopt},
      {"  GET   /tvx-callback?ticket=t\r\n", true, true, "t", std::nullopt},
      {"GET /favicon.ico HTTP/1.1\r\n\r\n", true, false, std::nullopt, std::nullopt},
      {"GET /tvx-callback HTTP/1.1\r\n", true, false, std::nullopt, std::nullopt},
      {"GET\r\n", true, false, std::nullopt, std::nullopt},
      {"\r\n", true, false, std::nullopt, std::nullopt},
      {"GET /tvx-callback?ticket=abc HTTP/1.1", false, false, std::nullopt, std::nullopt},
      {std::string(8192, 'x'), false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = parse_loopback_request(c.head);
    // ASSERT rather than EXPECT, since the lines below dereference r.
    ASSERT_EQ(r.has_value(), c.complete) << c.head;
    if (!r) continue;
    EXPECT_EQ(r->callback, c.callback) << c.head;
    EXPECT_EQ(r->ticket, c.ticket) << c.head;
    EXPECT_EQ(r->error, c.error) << c.head;
  }
}

TEST(Discord, CallbackAnswers) {
  LoopbackRequest ok{true, "t", std::nullopt};
  std::string res = callback_response(ok);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: "
      "no-store\r\nConnection: close\r\nContent-Length: ";
  ASSERT_EQ(res.substr(0, head.size()), head);
  auto blank = res.find("\r\n\r\n");
  ASSERT_NE(blank, std::string::npos);
  std::string body = res.substr(blank + 4);
  // Content-Length is the last header, so its digits lie between the fixed head and the blank
  // line. It counts bytes, not characters: a Thai letter takes three in UTF-8, and too small a
  // number would cut the page short.
  EXPECT_EQ(res.substr(head.size(), blank - head.size()), std::to_string(body.size()));
  EXPECT_NE(body.find("<h1>เข้าสู่ระบบสำเร็จ</h1>"), std::string::npos);
  EXPECT_NE(body.find("กลับไปที่โปรแกรม <b>TORVEX</b> ได้เลย — ปิดหน้านี้ได้"), std::string::npos);
  EXPECT_NE(body.find("linear-gradient(135deg,#ff2a3a,#a3000f)"), std::string::npos);
  EXPECT_NE(body.find("lang=\"th\""), std::string::npos);
  // No value means there is no failure to report and the ticket can be used.
  EXPECT_EQ(callback_failure(ok), std::nullopt);

  // Ticket and error together: the failure page, and no exchange.
  LoopbackRequest both{true, "t", "BANNED"};
  std::string fail = callback_response(both);
  EXPECT_NE(fail.find("<h1>เข้าสู่ระบบไม่สำเร็จ</h1><p>บัญชีนี้ถูกระงับการใช้งาน</p>"), std::string::npos);
  EXPECT_NE(fail.find("background:#2a2a30"), std::string::npos);
  EXPECT_EQ(callback_failure(both),
            json({{"success", false}, {"code", "BANNED"}, {"message", "บัญชีนี้ถูกระงับการใช้งาน"}}));

  // The hyphen is dropped, not turned into an underscore, so the code does not become
  // "access_denied" and gets the general text instead of the cancelled one.
  LoopbackRequest hyphen{true, std::nullopt, "access-denied"};
  EXPECT_EQ(callback_failure(hyphen), json({{"success", false},
                                            {"code", "accessdenied"},
                                            {"message", kDiscordFailedMessage}}));
  LoopbackRequest denied{true, std::nullopt, "access_denied"};
  EXPECT_EQ(callback_failure(denied)->at("message"), "ยกเลิกการเข้าสู่ระบบในหน้า Discord แล้ว");
  // A callback with neither parameter still counts as a failure and gets a code of its own, so the
  // program never receives an empty one.
  LoopbackRequest neither{true, std::nullopt, std::nullopt};
  EXPECT_EQ(callback_failure(neither), json({{"success", false},
                                             {"code", "DISCORD_FAILED"},
                                             {"message", kDiscordFailedMessage}}));
  EXPECT_NE(callback_response(neither).find(std::string("<p>") + kDiscordFailedMessage),
            std::string::npos);
}

}  // namespace
}  // namespace tvx
