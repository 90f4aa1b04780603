#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace tvx::platform {
namespace fs = std::filesystem;

namespace {

constexpr auto kConnectDeadline = std::chrono::seconds(5);
constexpr int kIoTimeoutMs = 3000;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// The folder must be ours alone: a directory (not a link), owned by us, no access for others.
std::string ensure_private_dir(const fs::path& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno_text("mkdir");
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return errno_text("stat");
  if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
  if (st.st_uid != ::getuid()) return dir.string() + " belongs to another user";
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return errno_text("chmod");
  return {};
}

bool fill_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string& s = path.native();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

bool wait_for(int fd, short events) {
  pollfd p{fd, events, 0};
  int r;
  do r = ::poll(&p, 1, kIoTimeoutMs);
  while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (events | POLLHUP)) != 0;
}

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT)) return false;
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool read_exact(int fd, char* out, size_t size) {
  while (size > 0) {
    if (!wait_for(fd, POLLIN)) return false;
    ssize_t n = ::recv(fd, out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::optional<Handover> read_handover(int fd) {
  unsigned char head[4];
  if (!read_exact(fd, reinterpret_cast<char*>(head), 4)) return std::nullopt;
  size_t len = (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
  if (len == 0 || len > kMaxHandoverBytes) return std::nullopt;
  std::string body(len, '\0');
  if (!read_exact(fd, body.data(), len)) return std::nullopt;
  return decode_handover(body);
}

}  // namespace

struct SingleInstance::State {
  fs::path socket_path;
  Fd lock;
  Fd listener;
  std::atomic<bool> stopping{false};
  OnSecondStart on_second_start;
  std::thread acceptor;

  void serve() {
    for (;;) {
      int c = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (stopping) {
        if (c >= 0) ::close(c);
        return;
      }
      if (c < 0) {
        if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) continue;
        return;
      }
      Fd conn(c);
      if (!peer_is_us(conn.get())) continue;
      auto h = read_handover(conn.get());
      if (!h) continue;
      on_second_start(std::move(*h));
      write_all(conn.get(), "k");
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}

SingleInstance::~SingleInstance() {
  state_->stopping = true;
  // Wakes the blocked accept().
  ::shutdown(state_->listener.get(), SHUT_RDWR);
  if (state_->acceptor.joinable()) state_->acceptor.join();
  state_->listener.reset();
  // Still ours: nobody else can bind while we hold the lock.
  ::unlink(state_->socket_path.c_str());
}

const fs::path& SingleInstance::socket_path() const { return state_->socket_path; }

namespace {

// Sends our arguments to the running copy; it may still be setting up its socket.
std::string hand_over(const fs::path& socket_path, const Handover& self) {
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) return "socket path too long";
  const std::string message = encode_handover(self);
  if (message.size() - 4 > kMaxHandoverBytes) return "arguments too long to hand over";
  auto deadline = std::chrono::steady_clock::now() + kConnectDeadline;
  for (;;) {
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return errno_text("socket");
    if (::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      if (!peer_is_us(s.get())) return "the running copy belongs to another user";
      if (!write_all(s.get(), message)) return "the running copy did not take the arguments";
      char ack = 0;
      if (!read_exact(s.get(), &ack, 1) || ack != 'k')
        return "the running copy did not confirm the arguments";
      return {};
    }
    if (errno != ENOENT && errno != ECONNREFUSED && errno != EAGAIN && errno != EINTR)
      return errno_text("connect");
    if (std::chrono::steady_clock::now() > deadline) return "the running copy does not answer";
    // The lock holder binds its socket right after taking the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

SingleInstance::Result SingleInstance::acquire(const fs::path& runtime_dir, const std::string& name,
                                               const Handover& self, OnSecondStart on_second_start) {
  Result result;
  if (::mkdir(runtime_dir.c_str(), 0700) != 0 && errno != EEXIST) {
    result.error = errno_text("mkdir runtime folder");
    return result;
  }
  const fs::path dir = runtime_dir / name;
  if (auto err = ensure_private_dir(dir); !err.empty()) {
    result.error = err;
    return result;
  }
  auto state = std::make_unique<State>();
  state->socket_path = dir / "instance.sock";
  state->lock = Fd(::open((dir / "instance.lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!state->lock) {
    result.error = errno_text("open lock");
    return result;
  }
  if (::flock(state->lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      result.error = errno_text("lock");
      return result;
    }
    result.error = hand_over(state->socket_path, self);
    result.handed_over = result.error.empty();
    return result;
  }
  // We hold the lock, so any socket file left behind belongs to a copy that is gone.
  sockaddr_un addr{};
  if (!fill_address(state->socket_path, addr)) {
    result.error = "socket path too long";
    return result;
  }
  ::unlink(state->socket_path.c_str());
  state->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state->listener) {
    result.error = errno_text("socket");
    return result;
  }
  if (::bind(state->listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(state->listener.get(), 8) != 0) {
    result.error = errno_text("listen");
    return result;
  }
  ::chmod(state->socket_path.c_str(), 0600);
  state->on_second_start = std::move(on_second_start);
  State* raw = state.get();
  state->acceptor = std::thread([raw] { raw->serve(); });
  result.primary.reset(new SingleInstance(std::move(state)));
  return result;
}

}  // namespace tvx::platform
