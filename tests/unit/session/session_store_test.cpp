#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <chrono>

#include "host/session/crypto.h"
#include "host/session/machine_id.h"
#include "host/session/session_store.h"
#include "tests/support/temp_dir.h"

namespace tvx {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::string kKey = "tvx-sess-7Qm2-Lr9x-Kd4wZp";
const std::string kId(64, 'c');

SessionStore store_in(const fs::path& folder) {
  return SessionStore(folder, kKey, [] { return kId; });
}

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SessionStore, SignatureAndFileFormat) {
  ASSERT_TRUE(crypto_ready());
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(session_signature(kKey, "tok", kId), sha256_hex(kKey + "|tok|" + kId));
  EXPECT_EQ(encode_session_file("t\"o", "ab"), R"({"session":"t\"o","sig":"ab"})");
}

TEST(SessionStore, SaveLoadClear) {
  TempDir dir;
  auto store = store_in(dir / "app" / "data");  // missing parents are created
  EXPECT_FALSE(store.load());
  store.save("token-1");
  EXPECT_EQ(store.load(), "token-1");
  EXPECT_EQ(read_file(store.file()),
            encode_session_file("token-1", session_signature(kKey, "token-1", kId)));
  struct stat st {};
  ASSERT_EQ(stat(store.file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  store.save("token-2");  // replaces
  EXPECT_EQ(store.load(), "token-2");
  // The atomic write leaves nothing but the file itself.
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(store.file().parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);
  store.clear();
  EXPECT_FALSE(fs::exists(store.file()));
  store.clear();  // a missing file is fine
}

// Loads after the first skip the read while the file is unchanged; every kind of change to
// the file in between must still be seen.
TEST(SessionStore, SeesEveryChangeOfTheFile) {
  TempDir dir;
  auto store = store_in(dir.path());
  store.save("token-1");
  ASSERT_EQ(store.load(), "token-1");
  ASSERT_EQ(store.load(), "token-1");
  // Rewritten in place by another program, same length, properly signed.
  write_file(store.file(), encode_session_file("token-2", session_signature(kKey, "token-2", kId)));
  EXPECT_EQ(store.load(), "token-2");
  // Rewritten in place with a signature for another machine: refused and deleted.
  write_file(store.file(), encode_session_file("token-3", session_signature(kKey, "token-3", "x")));
  EXPECT_FALSE(store.load());
  EXPECT_FALSE(fs::exists(store.file()));
  store.save("token-4");
  ASSERT_EQ(store.load(), "token-4");
  fs::remove(store.file());  // removed behind the store's back
  EXPECT_FALSE(store.load());
  store.save("token-5");
  ASSERT_EQ(store.load(), "token-5");
  store.clear();
  EXPECT_FALSE(store.load());
}

// A file that has settled is remembered by its stamp; every later change still shows, whether
// rewritten in place with the same length or replaced by a rename.
TEST(SessionStore, SettledFileStillSeesEveryChange) {
  TempDir dir;
  auto store = store_in(dir.path());
  auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(80)); };
  store.save("token-a");
  settle();
  ASSERT_EQ(store.load(), "token-a");  // verified and remembered
  ASSERT_EQ(store.load(), "token-a");  // from the stamp
  write_file(store.file(), encode_session_file("token-b", session_signature(kKey, "token-b", kId)));
  EXPECT_EQ(store.load(), "token-b");
  settle();
  ASSERT_EQ(store.load(), "token-b");
  const fs::path other = dir.path() / "other.json";
  write_file(other, encode_session_file("token-c", session_signature(kKey, "token-c", "x")));
  fs::rename(other, store.file());
  EXPECT_FALSE(store.load());  // signed for another machine: refused and deleted
  EXPECT_FALSE(fs::exists(store.file()));
}

TEST(SessionStore, UnknownFolderStoresNothing) {
  SessionStore store({}, kKey, [] { return kId; });
  store.save("x");
  EXPECT_FALSE(store.load());
}

TEST(SessionStore, FileEdgeCases) {
  const std::string good_sig = session_signature(kKey, "tok", kId);
  std::string upper = good_sig;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    std::string content;
    bool loads;
    bool kept;
  };
  const Case cases[] = {
      {encode_session_file("tok", good_sig), true, true},
      {R"({"sig":")" + good_sig + R"(","session":"tok"})", true, true},  // member order is free
      {encode_session_file("tok", upper), false, false},      // upper-case digits: deleted
      {encode_session_file("other", good_sig), false, false},  // signed for another token
      {encode_session_file("tok", session_signature(kKey, "tok", std::string(64, 'd'))), false,
       false},  // another machine
      {"not json", false, true},
      {R"({"session":"tok"})", false, true},  // no sig: left in place
      {R"({"session":1,"sig":"x"})", false, true},
      {R"(["tok"])", false, true},
      {"", false, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto store = store_in(dir.path());
    write_file(store.file(), c.content);
    EXPECT_EQ(store.load().has_value(), c.loads) << c.content;
    EXPECT_EQ(fs::exists(store.file()), c.kept) << c.content;
  }
}

TEST(MachineId, SourceParts) {
  platform::MachineFacts facts;
  facts.platform = "linux";
  facts.architecture = "x86_64";
  EXPECT_EQ(machine_id_source(facts, "S"),
            "UNKNOWN_MACHINE|UNKNOWN_CPU|UNKNOWN_USER|linux|x86_64|S");
  facts.machine_guid = "guid";
  facts.cpu_brand = "";  // a processor without brand leaves
  facts.user_name = "";
  EXPECT_EQ(machine_id_source(facts, "S"), "guid|||linux|x86_64|S");
}

TEST(MachineId, StableWithoutUserNames) {
  EnvVar user("USER", std::nullopt);
  EnvVar username("USERNAME", std::nullopt);
  EXPECT_EQ(platform::machine_facts().user_name, std::nullopt);
  const std::string first = compute_machine_id("secret");
  EXPECT_EQ(first.size(), 64u);
  EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(MachineIdentity("secret").get(), first);
  EXPECT_EQ(compute_machine_id("secret"), first);
  auto facts = platform::machine_facts();
  EXPECT_EQ(first, sha256_hex(machine_id_source(facts, "secret")));
  EXPECT_NE(machine_id_source(facts, "secret").find("|UNKNOWN_USER|"), std::string::npos);
}

TEST(MachineId, UserNameChangesIt) {
  std::string a, b, c;
  {
    EnvVar user("USER", "alice");
    a = compute_machine_id("secret");
  }
  {
    EnvVar user("USER", "bob");
    b = compute_machine_id("secret");
  }
  {
    EnvVar user("USER", std::nullopt);
    EnvVar username("USERNAME", "alice");  // the fallback name counts the same
    c = compute_machine_id("secret");
  }
  EXPECT_NE(a, b);
  EXPECT_EQ(a, c);
}

TEST(MachineId, ComputedOncePerInstance) {
  EnvVar user("USER", "alice");
  MachineIdentity id("secret");
  const std::string first = id.get();
  EnvVar later("USER", "bob");
  EXPECT_EQ(id.get(), first);
  EXPECT_NE(MachineIdentity("secret").get(), first);
}

}  // namespace
}  // namespace tvx
