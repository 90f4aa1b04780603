// Published installers: manifests, Minisign signatures (checked independently here and by the
// real minisign tool) and the launcher update document.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/e2e/devserver/suite.h"

namespace tvx::test {
namespace {

// Plays a downloading client against the dev server: an admin command publishes a file, then the
// tests follow the catalogue or update document to its URL and check the signature over the bytes
// received. The decoding helpers unwrap the base64 key and signature files, which the signature
// check takes apart field by field. The fixture supplies a catalogue lookup and random source
// files. One server serves the whole suite and keeps what was published, so the tests use separate
// products, and neon-drift must still be unpublished when its test starts.
std::string unb64(const std::string& text) {
  // Base64 text is longer than what it encodes, so a buffer of the text's own size is enough; the
  // resize below cuts it to the decoded length. Bad input gives an empty string, which later fails
  // the line and size checks in verify.
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(len);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) out.push_back(l);
  return out;
}

// An independent Minisign check: key id, prehashed signature, global signature.
bool verify(const std::string& data, const std::string& pubkey_b64, const std::string& sig_b64) {
  // Two layers of base64: the outer one wraps a whole Minisign text file, and single lines inside
  // that file are base64 again.
  auto pk_lines = lines(unb64(pubkey_b64));
  auto sig_lines = lines(unb64(sig_b64));
  if (pk_lines.size() < 2 || sig_lines.size() < 4) return false;
  std::string pk = unb64(pk_lines[1]), sig = unb64(sig_lines[1]), global = unb64(sig_lines[3]);
  // Key: 2 bytes of algorithm, 8 of key id, 32 of Ed25519 key, 42 in all. Signature: 2 + 8 + 64 =
  // 74. These exact sizes make the fixed offsets below valid.
  if (pk.size() != 42 || sig.size() != 74 || global.size() != 64) return false;
  // "ED" in the signature marks the prehashed form, while the key itself carries "Ed". The ids
  // must match, or the signature belongs to another key.
  if (pk.substr(0, 2) != "Ed" || sig.substr(0, 2) != "ED" || pk.substr(2, 8) != sig.substr(2, 8))
    return false;
  const std::string prefix = "trusted comment: ";
  if (sig_lines[2].rfind(prefix, 0) != 0) return false;
  unsigned char hash[crypto_generichash_BYTES_MAX];
  // The prehashed form signs the 64-byte BLAKE2b hash of the file, not the file itself.
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  const auto* key = reinterpret_cast<const unsigned char*>(pk.data() + 10);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data() + 10), hash,
                                  sizeof hash, key) != 0)
    return false;
  // The global signature covers the 64 raw signature bytes followed by the trusted comment without
  // its prefix, so changing the comment alone also fails.
  std::string msg = sig.substr(10) + sig_lines[2].substr(prefix.size());
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global.data()),
                                     reinterpret_cast<const unsigned char*>(msg.data()), msg.size(),
                                     key) == 0;
}

class DevserverReleases : public DevserverSuite {
 protected:
  json catalogue_game(const std::string& id) {
    json cat = api().get("/api/tvx/catalog").js();
    for (auto& g : cat["games"])
      if (g["id"] == id) return g;
    return {};
  }
  // A second call with the same name overwrites the first file, so publish a file before making
  // its successor.
  std::filesystem::path make_file(const std::string& name, size_t size) {
    auto p = server().data_dir() / ("src-" + name);
    std::string bytes(size, '\0');
    randombytes_buf(bytes.data(), bytes.size());
    write_file(p, bytes);
    return p;
  }
};

TEST_F(DevserverReleases, PublishedInstallerVerifiesWithLibsodiumAndMinisign) {
  ASSERT_GE(sodium_init(), 0);
  EXPECT_EQ(catalogue_game("neon-drift")["updater"], nullptr);  // nothing published yet
  EXPECT_EQ(api().get("/releases/neon-drift/latest.json").js()["code"], "NO_RELEASE");

  auto src = make_file("NeonDriftSetup.exe", 3 * 1024 * 1024 + 17);
  admin_ok({"publish", "--game", "neon-drift", "--version", "1.0.0", "--file", src.string(),
            "--notes", "first release"});
  json g = catalogue_game("neon-drift");
  std::string updater = g["updater"];
  EXPECT_EQ(updater, server().origin() + "/releases/neon-drift/latest.json");
  json m = api().get(updater).js();
  EXPECT_EQ(m["version"], "1.0.0");
  EXPECT_EQ(m["notes"], "first release");
  EXPECT_TRUE(m["pub_date"].is_string());
  json win = m["platforms"]["windows-x86_64"];
  std::string url = win["url"];
  ASSERT_EQ(url.rfind(server().origin() + "/", 0), 0u);

  Reply file = api().get(url);
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.content_length, static_cast<long long>(file.body.size()));
  EXPECT_EQ(file.body, read_file(src));
  EXPECT_TRUE(verify(file.body, g["pubkey"], win["signature"]));
  // One flipped bit must be enough to fail both this check and, further down, the minisign tool.
  std::string tampered = file.body;
  tampered[1000] ^= 1;
  EXPECT_FALSE(verify(tampered, g["pubkey"], win["signature"]));

  // The real minisign tool agrees.
  auto dir = server().data_dir();
  write_file(dir / "dl.bin", file.body);
  write_file(dir / "dl.bin.minisig", unb64(win["signature"]));
  write_file(dir / "key.pub", unb64(g["pubkey"]));
  std::string cmd = "minisign -Vq -p '" + (dir / "key.pub").string() + "' -m '" +
                    (dir / "dl.bin").string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  // The same command runs again over changed bytes, with the key and signature files left as they
  // were.
  write_file(dir / "dl.bin", tampered);
  EXPECT_NE(std::system(cmd.c_str()), 0);

  std::string out;
  EXPECT_NE(server().admin({"publish", "--game", "neon-drift", "--version", "1.0.0", "--file",
                            src.string()},
                           &out),
            0);  // the same version twice
  EXPECT_NE(server().admin({"publish", "--game", "no-such-game", "--version", "1.0.0", "--file",
                            src.string()},
                           &out),
            0);
}

TEST_F(DevserverReleases, ANewerPublishBecomesTheLatest) {
  // The two sizes differ, so the length of the final download tells which release the manifest
  // points to.
  auto a = make_file("SkyForgeSetup.exe", 4096);
  admin_ok({"publish", "--game", "sky-forge", "--version", "1.0.0", "--file", a.string()});
  auto b = make_file("SkyForgeSetup.exe", 8192);
  admin_ok({"publish", "--game", "sky-forge", "--version", "1.1.0", "--file", b.string()});
  json m = api().get("/releases/sky-forge/latest.json").js();
  EXPECT_EQ(m["version"], "1.1.0");
  EXPECT_EQ(api().get(m["platforms"]["windows-x86_64"]["url"].get<std::string>()).body.size(),
            8192u);
}

// A version published for Windows and for Linux lists both; a Linux executable is taken for
// Linux unless the publisher says otherwise; one file per platform and version.
TEST_F(DevserverReleases, EachPlatformHasItsOwnEntry) {
  auto windows = make_file("SkyForgeSetup.exe", 4096);
  auto linux_build = server().data_dir() / "src-SkyForgeSetup";
  write_file(linux_build, std::string("\x7f" "ELF", 4) + std::string(4000, 'x'));
  admin_ok({"publish", "--game", "sky-forge", "--version", "2.0.0", "--file", windows.string()});
  admin_ok({"publish", "--game", "sky-forge", "--version", "2.0.0", "--file", linux_build.string()});
  json m = api().get("/releases/sky-forge/latest.json").js();
  ASSERT_TRUE(m["platforms"].contains("windows-x86_64")) << m.dump();
  ASSERT_TRUE(m["platforms"].contains("linux-x86_64")) << m.dump();
  EXPECT_EQ(api().get(m["platforms"]["windows-x86_64"]["url"].get<std::string>()).body, read_file(windows));
  EXPECT_EQ(api().get(m["platforms"]["linux-x86_64"]["url"].get<std::string>()).body, read_file(linux_build));
  std::string out;
  auto again = make_file("Other.exe", 100);
  EXPECT_NE(server().admin({"publish", "--game", "sky-forge", "--version", "2.0.0", "--file", again.string()}, &out), 0);
  EXPECT_NE(server().admin({"publish", "--game", "sky-forge", "--version", "2.0.1", "--file", again.string(),
                            "--platform", "mac"}, &out), 0);
  admin_ok({"publish", "--game", "sky-forge", "--version", "2.0.1", "--file", again.string(), "--platform",
            "linux-x86_64"});
  m = api().get("/releases/sky-forge/latest.json").js();
  EXPECT_EQ(m["version"], "2.0.1");
  EXPECT_EQ(m["platforms"].size(), 1u);
  EXPECT_TRUE(m["platforms"].contains("linux-x86_64"));
}

TEST_F(DevserverReleases, LauncherUpdateOffersOnlyANewerVersion) {
  const std::string doc = "/files/TORVEX/updater.json?v=";
  // The query carries the version the launcher already has; status 204 means there is nothing
  // newer, here because no launcher has been published yet.
  EXPECT_EQ(api().get(doc + "1.1.0").status, 204);
  auto pkg = make_file("TORVEX-setup.exe", 10000);
  admin_ok({"publish-launcher", "--version", "1.2.0", "--file", pkg.string(), "--notes", "new"});
  Reply r = api().get(doc + "1.1.0");
  ASSERT_EQ(r.status, 200);
  json m = r.js();
  EXPECT_EQ(m["version"], "1.2.0");
  EXPECT_EQ(m["notes"], "new");
  auto cfg = json::parse(read_file(server().config_file()));
  json win = m["platforms"]["windows-x86_64"];
  Reply file = api().get(win["url"].get<std::string>());
  EXPECT_EQ(file.body, read_file(pkg));
  // The launcher is checked with the key from the server's config file, whereas games use the key
  // in their catalogue entry.
  EXPECT_TRUE(verify(file.body, cfg["updatePubkey"], win["signature"]));
  EXPECT_EQ(api().get(doc + "1.2.0").status, 204);
  // Parts compare as numbers: 10 is above 2, so 1.10.0 is newer than 1.2.0. A text comparison
  // would offer this client a downgrade.
  EXPECT_EQ(api().get(doc + "1.10.0").status, 204);
}

}  // namespace
}  // namespace tvx::test
