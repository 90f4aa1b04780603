/*
 * Checks installer verification against signatures made by the real minisign tool. Each test
 * starts from a genuine key and signature, changes one thing and expects either success (nullopt)
 * or a particular message. Both key and signature travel as Base64 of a whole text file whose
 * lines hold Base64 again, so the tests decode twice to reach the raw bytes and encode twice to
 * put them back.
 */
#include <gtest/gtest.h>

#include "host/games/installer_signature.h"
#include "host/games/messages.h"
#include "tests/unit/games/games_test_support.h"

namespace tvx::games {
namespace {

using test::base64;

// The keys and the installer are made once for the suite, because each key means running an
// external program. They are shared by all tests here, so a test must change a copy, as `changed`
// does, and never the originals.
class Signature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new test::TempDir("tvx-sig");
    key = new test::MinisignKey();
    other = new test::MinisignKey();
    installer = std::string("#!installer\n") + std::string(100000, 'x') + "\n";
    // The file holds the same bytes as the string: minisign signs the file, while verify_installer
    // is given the string.
    test::write_file(*dir / "setup", installer);
  }
  static void TearDownTestSuite() {
    delete other;
    delete key;
    delete dir;
  }
  static std::string decoded(const std::string& b64) { return decode_base64(b64).value(); }

  static inline test::TempDir* dir;
  static inline test::MinisignKey* key;
  static inline test::MinisignKey* other;
  static inline std::string installer;
};

TEST_F(Signature, PrehashedAndLegacyBothVerify) {
  for (bool legacy : {false, true}) {
    std::string sig = key->sign(*dir / "setup", legacy);
    // The second line of the signature file starts after the first line break. Its first 4 Base64
    // characters decode to 3 bytes, and the first 2 of those name the algorithm.
    EXPECT_EQ(decoded(decoded(sig).substr(decoded(sig).find('\n') + 1, 4)).substr(0, 2),
              legacy ? "Ed" : "ED");
    EXPECT_EQ(verify_installer(installer, key->pubkey(), sig), std::nullopt) << legacy;
  }
}

TEST_F(Signature, AnotherKeyFails) {
  for (bool legacy : {false, true})
    EXPECT_EQ(verify_installer(installer, key->pubkey(), other->sign(*dir / "setup", legacy)),
              msg::kSignatureMismatch);
}

TEST_F(Signature, ChangedInstallerByteFails) {
  for (bool legacy : {false, true}) {
    std::string sig = key->sign(*dir / "setup", legacy);
    std::string changed = installer;
    // Flips the lowest bit of one byte in the long run of "x", turning it into "y"; the length
    // stays the same.
    changed[50000] ^= 1;
    EXPECT_EQ(verify_installer(changed, key->pubkey(), sig), msg::kSignatureMismatch);
  }
}

TEST_F(Signature, ChangedTrustedCommentFails) {
  std::string text = decoded(key->sign(*dir / "setup", false, "timestamp:1\tfile:setup"));
  auto at = text.find("timestamp:1");
  ASSERT_NE(at, std::string::npos);
  // "timestamp:" is 10 characters long, so this is the digit after it. The installer and its own
  // signature remain valid; only the second signature, which covers the trusted comment, can
  // reveal the change.
  text[at + 10] = '2';
  EXPECT_EQ(verify_installer(installer, key->pubkey(), base64(text)), msg::kSignatureMismatch);
}

TEST_F(Signature, SameKeyIdOtherKeyFails) {
  // A key with the right id but other key bytes: the id check passes, the crypto must not.
  // Each key file is read at its own line break: minisign writes the id in the comment line
  // without leading zeros, so the two comment lines may differ in length.
  std::string pub = decoded(key->pubkey());
  std::string other_pub = decoded(other->pubkey());
  auto nl = pub.find('\n');
  // 56 Base64 characters are 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key
  // itself.
  std::string raw = decoded(pub.substr(nl + 1, 56));
  std::string other_raw = decoded(other_pub.substr(other_pub.find('\n') + 1, 56));
  // Keeps the first 10 bytes, algorithm and id, from the right key and takes the 32 key bytes from
  // the other.
  std::string mixed = raw.substr(0, 10) + other_raw.substr(10);
  std::string forged = pub.substr(0, nl + 1) + base64(mixed) + "\n";
  EXPECT_EQ(verify_installer(installer, base64(forged), key->sign(*dir / "setup", false)),
            msg::kSignatureMismatch);
}

// The installer is intact in every row, and a malformed input must give its own message, not the
// mismatch one. That tells a damaged key or signature apart from a signature that does not fit.
TEST_F(Signature, MalformedInputsBeforeAnyCrypto) {
  std::string sig = key->sign(*dir / "setup", false);
  std::string pub = key->pubkey();
  std::string sig_text = decoded(sig);
  std::vector<std::string> lines;
  for (size_t s = 0, e; s < sig_text.size(); s = e + 1) {
    e = sig_text.find('\n', s);
    // Takes the rest of the text as the last line when there is no closing line break.
    if (e == std::string::npos) e = sig_text.size();
    lines.push_back(sig_text.substr(s, e - s));
  }
  ASSERT_GE(lines.size(), 4u);
  // Rebuilds a signature file from its lines and encodes it the way sign() returns it.
  auto join = [](std::vector<std::string> l) {
    std::string out;
    for (auto& x : l) out += x + "\n";
    return base64(out);
  };
  // The raw signature line is 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature. The table's 73 is therefore one byte short, just like 41 for the key and 63 for the
  // last line.
  std::string line2 = decoded(lines[1]);
  std::string wrong_alg = line2;
  wrong_alg[1] = 'X';
  std::string pub_text = decoded(pub);
  std::string pub_raw = decoded(pub_text.substr(pub_text.find('\n') + 1, 56));
  std::string pub_wrong_alg = pub_raw;
  pub_wrong_alg[0] = 'F';
  std::string pub_first = pub_text.substr(0, pub_text.find('\n') + 1);
  // An empty message means the row must verify. Those rows cover white space around the key and a
  // carriage return at the end of each signature line.
  struct Case {
    std::string pub, sig, message;
  } cases[] = {
      {"not base64!", sig, msg::kBadPublicKey},
      {base64("only one line"), sig, msg::kBadPublicKey},
      {base64(pub_first + base64(pub_raw.substr(0, 41)) + "\n"), sig, msg::kBadPublicKey},
      {base64(pub_first + base64(pub_wrong_alg) + "\n"), sig, msg::kBadPublicKey},
      {"  " + pub + "\n", sig, ""},  // surrounding white space is ignored
      {pub, "%%%", msg::kBadSignature},
      {pub, join({lines[0], lines[1], lines[2]}), msg::kBadSignature},
      {pub, join({lines[0], base64(line2.substr(0, 73)), lines[2], lines[3]}), msg::kBadSignature},
      {pub, join({lines[0], base64(wrong_alg), lines[2], lines[3]}), msg::kBadSignature},
      {pub, join({lines[0], lines[1], "comment: x", lines[3]}), msg::kBadSignature},
      {pub, join({lines[0], lines[1], lines[2], base64(std::string(63, 'a'))}), msg::kBadSignature},
      {pub, join({lines[0] + "\r", lines[1] + "\r", lines[2] + "\r", lines[3] + "\r"}), ""},
  };
  for (const auto& c : cases) {
    auto r = verify_installer(installer, c.pub, c.sig);
    if (c.message.empty())
      EXPECT_EQ(r, std::nullopt);
    else
      EXPECT_EQ(r, c.message);
  }
}

}  // namespace
}  // namespace tvx::games
