#include "tests/e2e/live/x11_support.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/key_injector.h"
#include "platform/linux/x11_keymap.h"
#include "tests/e2e/live/stand_in.h"
#include "tests/e2e/shell/harness.h"

extern char** environ;

namespace tvx::test {

KeyRecorder::KeyRecorder() {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char* argv[] = {const_cast<char*>(TVX_KEY_RECORDER), nullptr};
  if (posix_spawn(&pid_, TVX_KEY_RECORDER, &actions, nullptr, argv, environ) != 0)
    throw std::runtime_error("cannot start the key recorder");
  // With the child running, the parent gives up its own write end too. read() reports end of file
  // only when nobody holds that end, and the destructor's join() relies on it.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  out_ = fds[0];
  reader_ = std::thread([this] {
    // A read can stop in mid-line, so the unfinished tail waits here: "READY\nP 3" sets ready_ and
    // leaves "P 3" for the next read.
    std::string pending;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out_, buf, sizeof buf)) > 0) {
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::lock_guard lock(mutex_);
        std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line == "READY")
          ready_ = true;
        else
          lines_.push_back(line);
      }
    }
  });
  if (!wait_until([this] {
        std::lock_guard lock(mutex_);
        return ready_;
      }))
    throw std::runtime_error("the key recorder did not get the focus");
}

// The order matters: the child's death closes the pipe's write end, which ends the reader's loop
// so that join() returns. out_ is closed last because the thread reads from it until then.
KeyRecorder::~KeyRecorder() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  reader_.join();
  ::close(out_);
}

std::vector<KeyEvent> KeyRecorder::wait_for(size_t count) {
  wait_until([&] {
    std::lock_guard lock(mutex_);
    return lines_.size() >= count;
  });
  std::lock_guard lock(mutex_);
  std::vector<KeyEvent> out;
  for (const auto& line : lines_) {
    std::istringstream in(line);
    char kind;
    KeyEvent e{};
    long long local;
    std::string syms;
    in >> kind >> e.keycode >> e.server_ms >> local >> syms;
    e.press = kind == 'P';
    std::istringstream list(syms);
    std::string sym;
    while (std::getline(list, sym, ','))
      if (sym != "-" && !sym.empty()) e.keysyms.push_back(static_cast<uint32_t>(std::stoul(sym, nullptr, 16)));
    out.push_back(e);
  }
  return out;
}

void KeyRecorder::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

unsigned keycode_of(uint32_t keysym) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  platform::linux_detail::XKeymap map;
  unsigned code = map.load(c) ? map.keycode(keysym) : 0;
  xcb_disconnect(c);
  return code;
}

bool KeyEvent::carries(uint32_t keysym) const {
  return std::find(keysyms.begin(), keysyms.end(), keysym) != keysyms.end();
}

std::vector<uint32_t> keyboard_map() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto* map = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
  std::vector<uint32_t> out;
  if (map) {
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
    out.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(map));
  }
  std::free(map);
  xcb_disconnect(c);
  return out;
}

bool key_repeats(unsigned keycode) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  auto* control = xcb_get_keyboard_control_reply(c, xcb_get_keyboard_control(c), nullptr);
  const bool on = control && (control->auto_repeats[keycode / 8] >> (keycode % 8)) & 1;
  std::free(control);
  xcb_disconnect(c);
  return on;
}

bool press_ctrl_alt(char letter) {
  constexpr uint32_t kCtrl = 0xffe3, kAlt = 0xffe9;
  static const auto keys = platform::make_key_injector();
  // A Latin letter's keysym equals its character code, so 'k' is sent as 0x6b.
  const auto sym = static_cast<uint32_t>(letter);
  // Both modifiers go down before the letter and come up after it, so the letter arrives as a
  // chord.
  for (uint32_t s : {kCtrl, kAlt, sym})
    if (keys->send({0, s, false}, true)) return false;
  for (uint32_t s : {sym, kAlt, kCtrl})
    if (keys->send({0, s, false}, false)) return false;
  return true;
}

}  // namespace tvx::test

namespace tvx::test {
namespace {

// Every suite of this executable runs on one private X server.
class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { start_private_display(); }
  void TearDown() override { stop_private_display(); }
};
// Registered during static initialisation, before the tests run; gtest owns and deletes the
// object.
const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

}  // namespace
}  // namespace tvx::test
