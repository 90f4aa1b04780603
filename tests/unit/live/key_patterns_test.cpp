// Key patterns of the pages, key requests of the live helper, accelerators and the line
// helpers: pure functions, checked with tables.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "host/live/accelerator.h"
#include "core/key_patterns.h"
#include "core/key_table.h"
#include "host/live/live_lines.h"

namespace tvx::live {
namespace {

using Combos = std::vector<KeyCombo>;

// One row of the table. When error is set, combos and unknown are not compared, because a rejected
// pattern carries only its text.
struct PatternCase {
  std::string keys;
  Combos combos;
  std::vector<std::string> unknown;
  std::string error;  // non-empty: the rejection text
};

TEST(KeyPattern, Table) {
  const std::string no_pattern = kNoPattern;
  // Combos hold virtual-key codes in the order typed, so ctrl+a is 17, 65. A pattern fails only
  // when no key at all is recognised: {foo}{1} still gives 49 and reports foo, while {foo} alone
  // is an error. The sign {.} works by itself, but inside a combo the key must be called period. A
  // combo takes at most six parts. Names are tidied before they are reported, so num12 comes back
  // as numpad12.
  const PatternCase cases[] = {
      {"{1}{F1}{ctrl+a}{space}{up}{num5}", {{49}, {112}, {17, 65}, {32}, {38}, {101}}, {}, ""},
      {"ctrl+shift+s", {{17, 16, 83}}, {}, ""},
      {"{ Ctrl + A }", {{17, 65}}, {}, ""},
      {"{+}", {{107}}, {}, ""},
      {"{=}", {{187}}, {}, ""},
      {"{-}", {{189}}, {}, ""},
      {"{num-}", {{109}}, {}, ""},
      {"{ctrl+period}", {{17, 190}}, {}, ""},
      {"{ctrl+.}", {}, {}, "ไม่รู้จักปุ่ม: ctrl+."},
      {"{foo}{1}", {{49}}, {"foo"}, ""},
      {"{foo}", {}, {}, "ไม่รู้จักปุ่ม: foo"},
      {"{foo}{bar}", {}, {}, "ไม่รู้จักปุ่ม: foo, bar"},
      {"{}", {}, {}, no_pattern},
      {"", {}, {}, no_pattern},
      {"   ", {}, {}, no_pattern},
      {"{ }", {}, {}, no_pattern},
      {"{1", {}, {}, "ไม่รู้จักปุ่ม: {1"},  // no closing brace: the whole text is one token
      {"a{2}b{3", {{50}}, {}, ""},           // text outside braces is ignored
      {"{f24}{f25}{f0}{f01}", {{135}}, {"f25", "f0", "f01"}, ""},
      {"{numpad0}{numpad9}{numpad10}", {{96}, {105}}, {"numpad10"}, ""},
      {"{num.}{num/}{num*}{num+}{numpaddot}{numpadslash}{numpadsub}{numpadmult}{numpadadd}",
       {{110}, {111}, {106}, {107}, {110}, {111}, {109}, {106}, {107}}, {}, ""},
      {"{num12}", {}, {}, "ไม่รู้จักปุ่ม: numpad12"},
      {"{.}{/}{*}{,}{;}{`}{[}{\\}{]}{'}",
       {{190}, {191}, {106}, {188}, {186}, {192}, {219}, {220}, {221}, {222}}, {}, ""},
      {"{win}{meta}{windows}{esc}{del}{ins}{pgup}{pgdn}{back_space}{caps_lock}",
       {{91}, {91}, {91}, {27}, {46}, {45}, {33}, {34}, {8}, {20}}, {}, ""},
      {"{ctrl+alt+shift+win+a+b}", {{17, 18, 16, 91, 65, 66}}, {}, ""},
      {"{ctrl+alt+shift+win+a+b+c}", {}, {}, "ไม่รู้จักปุ่ม: ctrl+alt+shift+win+a+b+c"},
      {"{ctrl+}", {}, {}, "ไม่รู้จักปุ่ม: ctrl+"},  // one part is not a combo
      {"{ctrl++a}", {{17, 65}}, {}, ""},             // empty parts are dropped
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    auto got = parse_key_pattern(c.keys);
    if (!c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<PatternError>(got));
      EXPECT_EQ(std::get<PatternError>(got).text, c.error);
      continue;
    }
    // The streamed text is evaluated only when the assertion fails, and then got does hold a
    // PatternError, so std::get does not throw.
    ASSERT_TRUE(std::holds_alternative<PatternKeys>(got)) << std::get<PatternError>(got).text;
    EXPECT_EQ(std::get<PatternKeys>(got).combos, c.combos);
    EXPECT_EQ(std::get<PatternKeys>(got).unknown, c.unknown);
  }
}

TEST(KeyPattern, LengthAndTokenLimits) {
  // Blanks fill the pattern up to the exact limit around a single {1}. One more blank changes no
  // key, yet it is refused, so the length is measured on the raw text before trimming.
  std::string exact(kMaxPatternBytes, ' ');
  exact.replace(0, 3, "{1}");
  EXPECT_TRUE(std::holds_alternative<PatternKeys>(parse_key_pattern(exact)));
  auto over = parse_key_pattern(exact + " ");
  ASSERT_TRUE(std::holds_alternative<PatternError>(over));
  EXPECT_EQ(std::get<PatternError>(over).text, kPatternTooLong);

  std::string many;
  for (int i = 0; i < 70; ++i) many += "{a}";
  // Too many tokens are not an error: 70 go in, and those beyond the limit are dropped.
  EXPECT_EQ(std::get<PatternKeys>(parse_key_pattern(many)).combos.size(), kMaxPatternTokens);
  // Hostile input: braces only, unbalanced, and non-ASCII bytes never crash.
  EXPECT_TRUE(std::holds_alternative<PatternError>(parse_key_pattern(std::string(2000, '{'))));
  EXPECT_TRUE(std::holds_alternative<PatternError>(parse_key_pattern(std::string(2000, '}'))));
  EXPECT_TRUE(std::holds_alternative<PatternError>(parse_key_pattern("{\xff\xfe}{ก}")));
}

// One row stands for one of three outcomes, decided in this order: an empty id means ignored, a
// reason means an error answer, and otherwise the request is accepted. Hold, gap and combos are
// compared only for accepted requests.
struct RequestCase {
  std::string fields;
  std::string id;      // empty: ignored without an answer
  std::string reason;  // empty: a request
  uint64_t hold = 0, gap = 0;
  Combos combos;
};

TEST(KeyRequest, Table) {
  std::string id40(40, 'a'), id41(41, 'a');
  std::string combos64, combos65;
  // The first 64 rounds fill combos64 with "65," and leave it ending in a comma. The last round's
  // write to combos65 is replaced by the next line, which makes a list of 65 combos.
  for (int i = 0; i < 65; ++i) (i < 64 ? combos64 : combos65) += "65,";
  combos65 = combos64 + "65";
  // Hold falls back to 40 and gap to 30 when the field is empty, not a number, negative or too
  // large, but an explicit 0 is kept. In the keys field blanks and empty entries between commas
  // are skipped, so " 1 , ,254 ," gives 1 and 254. An empty part inside a combo is not skipped:
  // "+65" is a bad vk, unlike ctrl++a in a page pattern. An id that is empty, longer than 40 or
  // has other characters gets no answer, as there is nothing valid to address it to.
  const RequestCase cases[] = {
      {"a1|100|20|17+65,13", "a1", "", 100, 20, {{17, 65}, {13}}},
      {"a1|||17+65", "a1", "", 40, 30, {{17, 65}}},
      {"a1|+5|x|65", "a1", "", 5, 30, {{65}}},
      {"a1|-5|99999999999999999999999|65", "a1", "", 40, 30, {{65}}},
      {"a1|0|0| 1 , ,254 ,", "a1", "", 0, 0, {{1}, {254}}},
      {"a1|0|0|+65", "a1", "bad vk", 0, 0, {}},
      {"a-_Z9|1|2|65|66", "a-_Z9", "bad vk", 0, 0, {}},  // the keys field is the rest
      {"a1|0|0|1+2+3+4+5+6", "a1", "", 0, 0, {{1, 2, 3, 4, 5, 6}}},
      {"a1|0|0|1+2+3+4+5+6+7", "a1", "bad combo", 0, 0, {}},
      {"a1|0|0|0", "a1", "bad vk", 0, 0, {}},
      {"a1|0|0|255", "a1", "bad vk", 0, 0, {}},
      {"a1|0|0|65+x", "a1", "bad vk", 0, 0, {}},
      {"a1|0|0|", "a1", "bad key list", 0, 0, {}},
      {"a1|0|0|,,", "a1", "bad key list", 0, 0, {}},
      {"a1", "a1", "bad key list", 0, 0, {}},
      {"a1|0|0|" + combos65, "a1", "bad key list", 0, 0, {}},
      {id40 + "|0|0|65", id40, "", 0, 0, {{65}}},
      {id41 + "|0|0|65", "", "", 0, 0, {}},
      {"a.1|0|0|65", "", "", 0, 0, {}},
      {"|0|0|65", "", "", 0, 0, {}},
      {"a 1|0|0|65", "", "", 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fields);
    auto got = parse_key_request(c.fields);
    // This test must come before the one on reason, because ignored rows leave both fields empty.
    if (c.id.empty()) {
      EXPECT_TRUE(std::holds_alternative<KeyRequestIgnored>(got));
    } else if (!c.reason.empty()) {
      ASSERT_TRUE(std::holds_alternative<KeyRequestError>(got));
      EXPECT_EQ(std::get<KeyRequestError>(got).id, c.id);
      EXPECT_EQ(std::get<KeyRequestError>(got).reason, c.reason);
    } else {
      ASSERT_TRUE(std::holds_alternative<KeyRequest>(got));
      const auto& r = std::get<KeyRequest>(got);
      EXPECT_EQ(r.id, c.id);
      EXPECT_EQ(r.hold, c.hold);
      EXPECT_EQ(r.gap, c.gap);
      EXPECT_EQ(r.combos, c.combos);
    }
  }
  // Dropping the last comma leaves exactly 64 combos, the largest list accepted; the row with 65
  // above is just past it.
  auto full = parse_key_request("a1|0|0|" + combos64.substr(0, combos64.size() - 1));
  ASSERT_TRUE(std::holds_alternative<KeyRequest>(full));
  EXPECT_EQ(std::get<KeyRequest>(full).combos.size(), 64u);
}

TEST(KeyTable, EveryNamedKeyHasAnXKey) {
  // Walks the codes 1 to 254 and asks whether one of the listed names maps to each. A name added
  // to the key table is covered only once it is added to this list too.
  for (int vk = 1; vk < 255; ++vk) {
    bool named = false;
    for (const char* n : {"backspace", "tab", "enter", "shift", "ctrl", "alt", "pause", "capslock",
                          "esc", "space", "pgup", "pgdn", "end", "home", "left", "up", "right",
                          "down", "printscreen", "ins", "del", "win", "multiply", "add",
                          "subtract", "decimal", "divide", "numlock", "scrolllock", "semicolon",
                          "equals", "comma", "minus", "period", "slash", "backquote",
                          "open_bracket", "backslash", "close_bracket", "quote"})
      named |= key_by_name(n) == vk;
    if (named) {
      // Zero is the answer for a key without a keysym, so a named key must give something else.
      EXPECT_NE(keysym_for_vk(static_cast<uint8_t>(vk)), 0u) << vk;
    }
  }
  EXPECT_EQ(keysym_for_vk(65), 0x61u);     // the A key is the keysym a
  EXPECT_EQ(keysym_for_vk(101), 0xffb5u);  // keypad 5
  EXPECT_EQ(keysym_for_vk(38), 0xff52u);   // the Up arrow, not keypad 8
  // The Up arrow (38) and keypad 8 (104) share a scan code on a PC keyboard, and the extended flag
  // is what separates them.
  EXPECT_TRUE(is_extended_vk(38));
  EXPECT_FALSE(is_extended_vk(104));
}

TEST(Accelerator, Table) {
  struct Case {
    const char* text;
    bool ok;
    uint8_t modifiers;
    uint32_t keysym;
  };
  // Modifiers come first, in any order, and are joined as bits: Alt+Ctrl+Digit1 gives the same
  // mask as Ctrl+Alt. Exactly one key must follow, so Ctrl alone, a trailing plus and KeyA+Ctrl
  // fail, as does a repeated modifier. A key with no modifier is accepted with mask 0. Letters
  // give the lower-case keysym: KeyK is 0x6b.
  const Case cases[] = {
      {"Ctrl+Alt+KeyK", true, kCtrl | kAlt, 0x6b},
      {"Ctrl+Alt+Numpad1", true, kCtrl | kAlt, 0xffb1},
      {"Shift+Super+F5", true, kShift | kSuper, 0xffc2},
      {"Alt+Ctrl+Digit1", true, kCtrl | kAlt, 0x31},
      {"ArrowUp", true, 0, 0xff52},
      {"Ctrl+NumpadAdd", true, kCtrl, 0xffab},
      {"Ctrl+Space", true, kCtrl, 0x20},
      {"Ctrl+NumpadEnter", true, kCtrl, 0xff8d},
      {"Ctrl+Ctrl+KeyA", false, 0, 0},
      {"Ctrl+", false, 0, 0},
      {"Ctrl", false, 0, 0},
      {"KeyA+Ctrl", false, 0, 0},
      {"Ctrl+KeyAA", false, 0, 0},
      {"Ctrl+F25", false, 0, 0},
      {"Hyper+KeyA", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto a = parse_accelerator(c.text);
    ASSERT_EQ(a.has_value(), c.ok);
    // A refused text has no value, so reading a-> below would be undefined.
    if (!c.ok) continue;
    EXPECT_EQ(a->modifiers, c.modifiers);
    EXPECT_EQ(a->key.keysym, c.keysym);
  }
}

TEST(LiveLines, OutgoingAndIncoming) {
  // Each line break inside the text turns into a blank and one newline is added at the end, so a
  // reason with breaks cannot pass for a second message.
  EXPECT_EQ(outgoing_line("KEYERR|a|x\ry\nz"), "KEYERR|a|x y z\n");
  // The whole run of trailing CR and LF goes, not just one pair.
  EXPECT_EQ(incoming_line("READY|{}\r\n\r"), "READY|{}");
  // Each undecodable byte becomes its own U+FFFD: ff gives one, the broken pair e0 80 gives two.
  // The literals are split because b and c are hex digits and would be read as part of the escape.
  EXPECT_EQ(incoming_line("a\xff" "b\xe0\x80" "c"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD" "c");
  // Valid multi-byte text has to pass through unchanged.
  EXPECT_EQ(incoming_line("ก"), "ก");
  // These three bytes are well formed in shape but encode a surrogate, which UTF-8 forbids, so
  // each one is replaced.
  EXPECT_EQ(incoming_line("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

TEST(LiveLines, ReadyInfoAndToken) {
  json info;
  // Text that is not JSON must not throw; it counts as a ready line with nothing known.
  add_ready_members(info, parse_ready_info("not json"));
  for (const char* k : {"ctrlPort", "overlayPort", "bridgePort", "bridgeOk", "overlayOk", "version"})
    EXPECT_TRUE(info[k].is_null()) << k;
  // The port members are renamed on the way: ctrl becomes ctrlPort, and likewise for overlay and
  // bridge. The other three keep their names.
  add_ready_members(info, parse_ready_info(R"({"ctrl":1,"overlay":2,"bridge":3,"bridgeOk":false,"overlayOk":true,"version":"1.2"})"));
  EXPECT_EQ(info["ctrlPort"], 1);
  EXPECT_EQ(info["overlayPort"], 2);
  EXPECT_EQ(info["bridgePort"], 3);
  EXPECT_EQ(info["bridgeOk"], false);
  EXPECT_EQ(info["version"], "1.2");
  // ctrlPort was 1 from the call before, so null here shows that old values are overwritten and a
  // stale port does not linger.
  add_ready_members(info, parse_ready_info("[1,2]"));  // JSON but not an object
  EXPECT_TRUE(info["ctrlPort"].is_null());

  auto a = make_live_token(), b = make_live_token();
  // 64 lower-case hex digits is the form the helper's token line accepts, so the length and the
  // alphabet here have to change together with that parser.
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Two calls in a row must differ, which rules out a fixed or cached token.
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tvx::live
