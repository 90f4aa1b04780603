// One running copy per user and name on Windows: a named mutex marks the running copy, and a
// named pipe takes the arguments of later starts. Both are the user's alone (a protected ACL
// with one entry for this user), and each side checks that the other runs as this user: pipe
// names are visible to every session of the machine.
#include "platform/single_instance.h"

#include "platform/windows/win.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tvx::platform {
namespace fs = std::filesystem;

namespace {

constexpr auto kConnectDeadline = std::chrono::seconds(5);
constexpr DWORD kIoTimeoutMs = 3000;

// Whether the process runs as the same user as we do.
bool process_is_ours(ULONG pid) {
  win::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  HANDLE token = nullptr;
  if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return false;
  win::Handle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return false;
  auto theirs = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  auto mine = win::OwnerOnly::create();
  return mine && mine->user() && EqualSid(theirs, mine->user());
}

// Overlapped I/O with a time limit; false on failure or when the time ran out.
bool transfer(HANDLE pipe, HANDLE event, bool write, char* data, DWORD size) {
  while (size > 0) {
    OVERLAPPED o{};
    o.hEvent = event;
    DWORD done = 0;
    BOOL ok = write ? WriteFile(pipe, data, size, nullptr, &o) : ReadFile(pipe, data, size, nullptr, &o);
    if (!ok && GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(event, kIoTimeoutMs) != WAIT_OBJECT_0) {
      CancelIoEx(pipe, &o);
      GetOverlappedResult(pipe, &o, &done, TRUE);
      return false;
    }
    if (!GetOverlappedResult(pipe, &o, &done, FALSE) || done == 0) return false;
    data += done;
    size -= done;
  }
  return true;
}

std::optional<Handover> read_handover(HANDLE pipe, HANDLE event) {
  unsigned char head[4];
  if (!transfer(pipe, event, false, reinterpret_cast<char*>(head), 4)) return std::nullopt;
  size_t len = (size_t{head[0]} << 24) | (size_t{head[1]} << 16) | (size_t{head[2]} << 8) | head[3];
  if (len == 0 || len > kMaxHandoverBytes) return std::nullopt;
  std::string body(len, '\0');
  if (!transfer(pipe, event, false, body.data(), static_cast<DWORD>(len))) return std::nullopt;
  return decode_handover(body);
}

std::wstring object_name(const std::string& prefix, const std::string& name, const std::string& sid) {
  std::string safe;
  for (char c : name) safe += (c == '\\' || c == '/' || c == ':') ? '_' : c;
  return win::wide(prefix + "TORVEX-" + safe + "-" + sid);
}

HANDLE new_pipe(const std::wstring& name, win::OwnerOnly& access, bool first) {
  DWORD mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
  return CreateNamedPipeW(name.c_str(), mode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                          PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, access.attributes());
}

}  // namespace

struct SingleInstance::State {
  fs::path socket_path;
  std::wstring pipe_name;
  win::Handle mutex;
  win::Handle pipe;  // one instance, served again after each start
  win::Handle stop;
  OnSecondStart on_second_start;
  std::thread acceptor;

  void serve() {
    win::Handle connected(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    win::Handle io(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    while (pipe) {
      OVERLAPPED o{};
      o.hEvent = connected.get();
      ResetEvent(connected.get());
      bool ready = ConnectNamedPipe(pipe.get(), &o) != 0;
      DWORD err = GetLastError();
      if (!ready && err == ERROR_PIPE_CONNECTED) ready = true;
      if (!ready && err == ERROR_IO_PENDING) {
        HANDLE wait[2] = {connected.get(), stop.get()};
        DWORD which = WaitForMultipleObjects(2, wait, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0) {
          CancelIoEx(pipe.get(), &o);
          DWORD ignored = 0;
          GetOverlappedResult(pipe.get(), &o, &ignored, TRUE);
          return;
        }
        DWORD ignored = 0;
        ready = GetOverlappedResult(pipe.get(), &o, &ignored, FALSE) != 0;
      }
      if (ready) {
        ULONG client = 0;
        if (GetNamedPipeClientProcessId(pipe.get(), &client) && process_is_ours(client)) {
          if (auto h = read_handover(pipe.get(), io.get())) {
            on_second_start(std::move(*h));
            char ack = 'k';
            transfer(pipe.get(), io.get(), true, &ack, 1);
            FlushFileBuffers(pipe.get());
          }
        }
      }
      DisconnectNamedPipe(pipe.get());
      if (WaitForSingleObject(stop.get(), 0) == WAIT_OBJECT_0) return;
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<State> state) : state_(std::move(state)) {}

SingleInstance::~SingleInstance() {
  SetEvent(state_->stop.get());
  if (state_->acceptor.joinable()) state_->acceptor.join();
}

const fs::path& SingleInstance::socket_path() const { return state_->socket_path; }

namespace {

std::string hand_over(const std::wstring& pipe_name, const Handover& self) {
  const std::string message = encode_handover(self);
  if (message.size() - 4 > kMaxHandoverBytes) return "arguments too long to hand over";
  auto deadline = std::chrono::steady_clock::now() + kConnectDeadline;
  for (;;) {
    win::Handle pipe(CreateFileW(pipe_name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (pipe) {
      ULONG server = 0;
      if (!GetNamedPipeServerProcessId(pipe.get(), &server) || !process_is_ours(server))
        return "the running copy belongs to another user";
      win::Handle io(CreateEventW(nullptr, TRUE, FALSE, nullptr));
      std::string copy = message;
      if (!transfer(pipe.get(), io.get(), true, copy.data(), static_cast<DWORD>(copy.size())))
        return "the running copy did not take the arguments";
      char ack = 0;
      if (!transfer(pipe.get(), io.get(), false, &ack, 1) || ack != 'k')
        return "the running copy did not confirm the arguments";
      return {};
    }
    DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PIPE_BUSY) return win::error_text(err);
    if (std::chrono::steady_clock::now() > deadline) return "the running copy does not answer";
    // Busy: another start is being served; not there yet: the running copy is still starting.
    if (err == ERROR_PIPE_BUSY)
      WaitNamedPipeW(pipe_name.c_str(), 200);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

SingleInstance::Result SingleInstance::acquire(const fs::path& runtime_dir, const std::string& name,
                                               const Handover& self, OnSecondStart on_second_start) {
  Result result;
  auto sid = win::user_sid_text();
  auto access = win::OwnerOnly::create();
  if (!sid || !access) {
    result.error = "cannot read this user's identity";
    return result;
  }
  auto state = std::make_unique<State>();
  state->pipe_name = object_name("\\\\.\\pipe\\", name, *sid);
  state->socket_path = fs::path(state->pipe_name);
  (void)runtime_dir;  // named objects need no folder
  HANDLE mutex = CreateMutexW(access->attributes(), FALSE, object_name("Local\\", name, *sid).c_str());
  DWORD err = GetLastError();
  if (!mutex) {
    // A mutex of that name we may not open belongs to someone else.
    result.error = win::error_text(err);
    return result;
  }
  state->mutex.reset(mutex);
  if (err == ERROR_ALREADY_EXISTS) {
    result.error = hand_over(state->pipe_name, self);
    result.handed_over = result.error.empty();
    return result;
  }
  state->pipe.reset(new_pipe(state->pipe_name, *access, true));
  if (!state->pipe) {
    result.error = "pipe: " + win::last_error_text();
    return result;
  }
  state->stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  state->on_second_start = std::move(on_second_start);
  State* raw = state.get();
  state->acceptor = std::thread([raw] { raw->serve(); });
  result.primary.reset(new SingleInstance(std::move(state)));
  return result;
}

}  // namespace tvx::platform
