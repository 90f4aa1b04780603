#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace tvx::platform {
namespace {
namespace fs = std::filesystem;

TEST(Handover, WireFormIsLengthPrefixedJson) {
  Handover h{{"torvex", "torvex://open?game=abc", "ไทย"}, "/home/u"};
  std::string wire = encode_handover(h);
  ASSERT_GE(wire.size(), 4u);
  // The prefix is four bytes, highest first: a 300-byte body gives 0, 0, 1, 44, read back as (1 <<
  // 8) | 44. The unsigned char casts keep bytes above 127 from becoming negative before they are
  // widened.
  size_t len = (size_t{static_cast<unsigned char>(wire[0])} << 24) |
               (size_t{static_cast<unsigned char>(wire[1])} << 16) |
               (size_t{static_cast<unsigned char>(wire[2])} << 8) |
               static_cast<unsigned char>(wire[3]);
  EXPECT_EQ(len, wire.size() - 4);
  auto back = decode_handover(wire.substr(4));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->argv, h.argv);
  EXPECT_EQ(back->cwd, h.cwd);
}

TEST(Handover, RefusesMalformedBodies) {
  // From the third entry on the text is valid JSON with one thing wrong: the outer type, a missing
  // field, or a field or array element of the wrong type.
  const char* bad[] = {
      "",
      "not json",
      "[]",
      R"({"cwd": "/"})",
      R"({"argv": ["a"]})",
      R"({"argv": "a", "cwd": "/"})",
      R"({"argv": ["a", 1], "cwd": "/"})",
      R"({"argv": ["a"], "cwd": null})",
  };
  for (const char* body : bad) EXPECT_FALSE(decode_handover(body)) << body;
  // The shape is valid here. The argument alone fills kMaxHandoverBytes, so the surrounding JSON
  // pushes the body over the limit and size is the one reason to refuse it.
  std::string huge = R"({"argv": [")" + std::string(kMaxHandoverBytes, 'a') + R"("], "cwd": "/"})";
  EXPECT_FALSE(decode_handover(huge));
}

// Collects what second starts hand over, for waiting on them.
struct Inbox {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Handover> got;
  SingleInstance::OnSecondStart sink() {
    // The callback captures this and runs whenever a hand-over arrives, so the lock guards against
    // the test thread reading got in wait_for().
    return [this](Handover h) {
      std::lock_guard lock(m);
      got.push_back(std::move(h));
      cv.notify_all();
    };
  }
  bool wait_for(size_t n) {
    std::unique_lock lock(m);
    // Returns false after ten seconds instead of hanging. The count is tested before sleeping, so
    // a hand-over that arrived earlier is not missed.
    return cv.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() >= n; });
  }
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  test::TempDir dir_{"tvx-instance"};
  fs::path runtime() const { return dir_.path() / "run"; }
  // The last part has to match the "app" name given to acquire(), or the tests would prepare and
  // inspect a different folder.
  fs::path folder() const { return runtime() / "app"; }
};

TEST_F(SingleInstanceTest, SecondStartHandsItsArgumentsToTheFirst) {
  Inbox inbox;
  auto first = SingleInstance::acquire(runtime(), "app", {{"torvex"}, "/"}, inbox.sink());
  ASSERT_TRUE(first.primary) << first.error;
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: full access for the owner, none
  // for group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = SingleInstance::acquire(runtime(), "app", {{"torvex", "torvex://open?game=x"}, "/w"},
                                        [](Handover) { ADD_FAILURE() << "not the first copy"; });
  EXPECT_FALSE(second.primary);
  EXPECT_TRUE(second.handed_over) << second.error;
  ASSERT_TRUE(inbox.wait_for(1));
  EXPECT_EQ(inbox.got[0].argv, (std::vector<std::string>{"torvex", "torvex://open?game=x"}));
  EXPECT_EQ(inbox.got[0].cwd, "/w");

  // When the first copy ends, the next start becomes the running copy.
  first.primary.reset();
  // Destroying the guard has to remove its socket file, not just stop listening on it.
  EXPECT_FALSE(fs::exists(folder() / "instance.sock"));
  auto third = SingleInstance::acquire(runtime(), "app", {{"torvex"}, "/"}, [](Handover) {});
  EXPECT_TRUE(third.primary) << third.error;
}

TEST_F(SingleInstanceTest, StaleSocketOfACrashedCopyIsReplaced) {
  fs::create_directories(folder());
  // Sets exactly 0700 whatever the umask gave, so the leftover socket is the one unusual thing
  // acquire() meets.
  fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::replace);
  // A socket file nobody listens on, as a killed copy leaves it.
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (folder() / "instance.sock").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // bind() creates the file and close() leaves it on disk, which gives a path that exists but
  // refuses connections.
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(s);
  ASSERT_TRUE(fs::exists(path));

  Inbox inbox;
  auto first = SingleInstance::acquire(runtime(), "app", {{"torvex"}, "/"}, inbox.sink());
  ASSERT_TRUE(first.primary) << first.error;
  auto second = SingleInstance::acquire(runtime(), "app", {{"torvex", "b"}, "/"}, [](Handover) {});
  EXPECT_TRUE(second.handed_over) << second.error;
  EXPECT_TRUE(inbox.wait_for(1));
}

TEST_F(SingleInstanceTest, MalformedMessagesAreDroppedAndTheGuardKeepsServing) {
  Inbox inbox;
  auto first = SingleInstance::acquire(runtime(), "app", {{"torvex"}, "/"}, inbox.sink());
  ASSERT_TRUE(first.primary) << first.error;
  // The explicit length of 4 keeps the zero bytes, where a plain C string would end. In the last
  // entry the prefix announces 64 bytes but 11 follow.
  const std::string wrong[] = {
      std::string("\xff\xff\xff\xff", 4) + "{}",            // longer than allowed
      std::string("\0\0\0\x05", 4) + "nope!",               // not JSON
      std::string("\0\0\0\x02", 4) + "[]",                  // not a hand-over
      std::string("\0\0\0\x40", 4) + "{\"argv\":[]}",       // shorter than announced
  };
  for (const auto& message : wrong) {
    int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = first.primary->socket_path().string();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE would
    // end the test process.
    ASSERT_EQ(::send(s, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
    ::shutdown(s, SHUT_WR);
    char ack = 0;
    // Zero means the guard closed the connection and -1 that it was reset; both count as a
    // refusal. A return of 1 would be an acknowledgement.
    EXPECT_LE(::recv(s, &ack, 1, 0), 0) << "answered a malformed message";
    ::close(s);
  }
  auto second = SingleInstance::acquire(runtime(), "app", {{"torvex", "ok"}, "/"}, [](Handover) {});
  EXPECT_TRUE(second.handed_over) << second.error;
  ASSERT_TRUE(inbox.wait_for(1));
  // The valid message came last, so a count of one shows that none of the four before it reached
  // the callback.
  EXPECT_EQ(inbox.got.size(), 1u);
}

TEST_F(SingleInstanceTest, FolderOfAnotherUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  fs::create_directories(folder());
  // The test runs as user 0 here, so an owner of 65534 is certain to be somebody else.
  ASSERT_EQ(::chown(folder().c_str(), 65534, 65534), 0);
  auto r = SingleInstance::acquire(runtime(), "app", {{"torvex"}, "/"}, [](Handover) {});
  // Neither primary nor handed over is the third outcome of acquire(): the start failed, and error
  // holds the reason.
  EXPECT_FALSE(r.primary);
  EXPECT_FALSE(r.handed_over);
  EXPECT_NE(r.error.find("another user"), std::string::npos) << r.error;
}

TEST_F(SingleInstanceTest, LooseFolderPermissionsAreTightened) {
  fs::create_directories(folder());
  // Starts from 0777, so the 0700 found below can only come from acquire().
  fs::permissions(folder(), fs::perms::all, fs::perm_options::replace);
  auto r = SingleInstance::acquire(runtime(), "app", {{"torvex"}, "/"}, [](Handover) {});
  ASSERT_TRUE(r.primary) << r.error;
  struct stat st {};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace tvx::platform
