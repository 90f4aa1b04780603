// A supervised child on Windows: pipes on its three streams, and a job object of its own that
// ends it and everything it started when the launcher closes the job, or dies (the system
// closes our handles then, and the job kills on close).
#include "platform/child_process.h"

#include "platform/windows/win.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/portable/line_reader.h"
#include "platform/windows/files.h"
#include "platform/windows/spawn.h"

namespace tvx::platform {
namespace {

constexpr size_t kMaxQueuedInput = 1 << 20;  // a helper that stops reading loses lines, not us
constexpr DWORD kChunk = 16384;

// Our reading end (overlapped) and the child's writing end (inheritable) of one stream.
struct OutputPipe {
  win::Handle ours, theirs;
};

std::optional<OutputPipe> output_pipe(std::string* error) {
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\tvx-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter++) + L"-" + win::wide(win::random_hex());
  auto access = win::OwnerOnly::create();
  OutputPipe p;
  p.ours.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                0, 65536, 0, access ? access->attributes() : nullptr));
  if (!p.ours) {
    *error = win::last_error_text();
    return std::nullopt;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  p.theirs.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
  if (!p.theirs) {
    *error = win::last_error_text();
    return std::nullopt;
  }
  return p;
}

// One output stream being read with overlapped reads.
struct Stream {
  win::Handle pipe;
  win::Handle event;
  OVERLAPPED o{};
  char buffer[kChunk];
  bool open = false;
  bool pending = false;

  // Starts the next read; false when the stream has ended.
  bool start_read(LineReader& lines) {
    while (open) {
      o = OVERLAPPED{};
      o.hEvent = event.get();
      DWORD got = 0;
      if (ReadFile(pipe.get(), buffer, kChunk, &got, &o)) {
        // Done at once; the event is set too, so take the result here and read again.
        ResetEvent(event.get());
        if (got == 0) break;
        lines.feed(buffer, got);
        continue;
      }
      if (GetLastError() == ERROR_IO_PENDING) {
        pending = true;
        return true;
      }
      break;
    }
    end(lines);
    return false;
  }

  // Takes a finished read; false when the stream has ended.
  bool complete(LineReader& lines) {
    pending = false;
    DWORD got = 0;
    if (!GetOverlappedResult(pipe.get(), &o, &got, FALSE) || got == 0) {
      end(lines);
      return false;
    }
    lines.feed(buffer, got);
    return start_read(lines);
  }

  void end(LineReader& lines) {
    if (pending) {
      CancelIoEx(pipe.get(), &o);
      DWORD ignored = 0;
      GetOverlappedResult(pipe.get(), &o, &ignored, TRUE);
      pending = false;
    }
    if (open) lines.close();
    open = false;
    pipe.reset();
  }
};

class WindowsChild final : public ChildProcess {
 public:
  WindowsChild(DWORD pid, win::Handle process, win::Handle job, win::Handle input)
      : pid_(pid), process_(std::move(process)), job_(std::move(job)), input_(std::move(input)) {
    writer_ = std::thread([this] { write_loop(); });
  }

  ~WindowsChild() override {
    kill();
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    wake_.notify_all();
    // A write stuck on a full pipe fails once the job has ended the child: every holder of the
    // pipe's reading end was in the job.
    writer_.join();
  }

  uint32_t pid() const override { return pid_; }

  std::optional<std::string> write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    if (exited_) return win::error_text(ERROR_BROKEN_PIPE);
    if (broken_) return broken_text_;
    if (queued_ + bytes.size() > kMaxQueuedInput) return win::error_text(ERROR_PIPE_BUSY);
    queue_.emplace_back(bytes);
    queued_ += bytes.size();
    wake_.notify_one();
    return std::nullopt;
  }

  void kill() override { TerminateJobObject(job_.get(), 1); }

  void watch(Stream streams[2], ChildEvents events, size_t max_line) {
    LineReader lines[2] = {{false, max_line, events}, {true, max_line, events}};
    for (int s = 0; s < 2; ++s) streams[s].start_read(lines[s]);
    bool exited = false;
    while (!exited) {
      HANDLE wait[3];
      int which_stream[3] = {-1, -1, -1};
      DWORD n = 0;
      for (int s = 0; s < 2; ++s)
        if (streams[s].open) which_stream[n] = s, wait[n++] = streams[s].event.get();
      wait[n++] = process_.get();
      DWORD r = WaitForMultipleObjects(n, wait, FALSE, INFINITE);
      if (r == WAIT_FAILED) {
        if (events.on_read_error) events.on_read_error(win::last_error_text());
        WaitForSingleObject(process_.get(), INFINITE);
        break;
      }
      DWORD index = r - WAIT_OBJECT_0;
      if (index < n && which_stream[index] >= 0) {
        int s = which_stream[index];
        streams[s].complete(lines[s]);
      } else {
        exited = true;
      }
    }
    // What it wrote before it ended is in the pipes now; a grandchild holding them open must not
    // keep us here, so read only what is there.
    for (int s = 0; s < 2; ++s) {
      while (streams[s].open) {
        if (WaitForSingleObject(streams[s].event.get(), 0) == WAIT_OBJECT_0) {
          streams[s].complete(lines[s]);
          continue;
        }
        DWORD available = 0;
        if (!PeekNamedPipe(streams[s].pipe.get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) {
          streams[s].end(lines[s]);
          break;
        }
        WaitForSingleObject(streams[s].event.get(), INFINITE);  // data is there: the read completes
      }
    }
    {
      std::lock_guard lock(mutex_);
      exited_ = true;
    }
    DWORD code = 0;
    std::optional<int> exit_code;
    std::string description = "exit unknown";
    if (GetExitCodeProcess(process_.get(), &code)) {
      exit_code = static_cast<int>(code);
      description = "exit code " + std::to_string(code);
    }
    if (events.on_exit) events.on_exit(exit_code, description);
  }

 private:
  void write_loop() {
    for (;;) {
      std::string chunk;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        chunk = std::move(queue_.front());
        queue_.pop_front();
        queued_ -= chunk.size();
      }
      if (auto error = win::write_all(input_.get(), chunk.data(), chunk.size())) {
        std::lock_guard lock(mutex_);
        broken_ = true;
        broken_text_ = *error;
        queue_.clear();
        queued_ = 0;
        return;
      }
    }
  }

  const DWORD pid_;
  win::Handle process_;
  win::Handle job_;
  win::Handle input_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  size_t queued_ = 0;
  bool broken_ = false;
  bool exited_ = false;
  bool closing_ = false;
  std::string broken_text_;
  std::thread writer_;
};

win::Handle kill_on_close_job() {
  win::Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
  return job;
}

}  // namespace

std::variant<std::shared_ptr<ChildProcess>, std::string> ChildProcess::start(const ChildSpec& spec,
                                                                             ChildEvents events) {
  std::string error;
  auto out = output_pipe(&error);
  if (!out) return error;
  auto err = output_pipe(&error);
  if (!err) return error;
  HANDLE in_read = nullptr, in_write = nullptr;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&in_read, &in_write, &inherit, 65536)) return win::last_error_text();
  win::Handle theirs_in(in_read), ours_in(in_write);
  SetHandleInformation(ours_in.get(), HANDLE_FLAG_INHERIT, 0);

  win::Handle job = kill_on_close_job();
  if (!job) return "job object: " + win::last_error_text();
  win::SpawnOptions options;
  options.suspended = true;  // in the job before it runs a single instruction
  options.std_in = theirs_in.get();
  options.std_out = out->theirs.get();
  options.std_err = err->theirs.get();
  options.extra_env = spec.extra_env;
  auto spawned = win::spawn_process(win::path_text(spec.program), spec.args, options);
  theirs_in.reset();
  out->theirs.reset();
  err->theirs.reset();
  if (spawned.error) return win::error_text(spawned.error);
  if (!AssignProcessToJobObject(job.get(), spawned.process.get())) {
    std::string why = "job object: " + win::last_error_text();
    TerminateProcess(spawned.process.get(), 1);
    return why;
  }
  ResumeThread(spawned.thread.get());

  auto child = std::make_shared<WindowsChild>(spawned.pid, std::move(spawned.process), std::move(job),
                                              std::move(ours_in));
  auto streams = std::make_shared<std::array<Stream, 2>>();
  for (int s = 0; s < 2; ++s) {
    (*streams)[s].pipe = std::move(s == 0 ? out->ours : err->ours);
    (*streams)[s].event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    (*streams)[s].open = true;
  }
  std::thread([child, streams, events = std::move(events), max = spec.max_line_bytes]() mutable {
    child->watch(streams->data(), std::move(events), max);
  }).detach();
  return std::shared_ptr<ChildProcess>(child);
}

}  // namespace tvx::platform
