#include "host/live/live_helper.h"

#include <atomic>
#include <chrono>
#include <iostream>
#include <system_error>

#include "host/live/live_lines.h"
#include "platform/known_folders.h"
#include "platform/program_folders.h"

namespace tvx::live {
namespace {

constexpr std::string_view kReady = "READY|";
constexpr std::string_view kKey = "KEY|";

// A waiter answers once; whoever comes second (the exit or the starter's re-check) is ignored.
void settle(std::promise<std::optional<json>>& waiter, const std::optional<json>& ready) {
  try {
    waiter.set_value(ready);
  } catch (const std::future_error&) {
  }
}

// Diagnostics go out whole, one line per write, whatever thread reports them.
void log_out(const std::string& text) {
  std::cout << ("[tvx-live] " + text + "\n") << std::flush;
}
void log_err(const std::string& text) {
  std::cerr << ("[tvx-live:err] " + text + "\n") << std::flush;
}

}  // namespace

std::string stopped_working_text(int code) {
  return "ระบบไลฟ์หยุดทำงาน (code " + std::to_string(code) + ")";
}

LiveHelper::LiveHelper(LiveSettings settings) : settings_(std::move(settings)) {
  // An empty std::function throws when called, so the default has to be in place before the
  // factory is handed to the key queue.
  if (!settings_.make_injector) settings_.make_injector = [] { return platform::make_key_injector(); };
  keys_ = std::make_unique<KeyQueue>(settings_.make_injector,
                                     [this](uint32_t pid, const std::string& line) {
                                       write_line(pid, line);
                                     });
}

LiveHelper::~LiveHelper() {
  // The queue goes first because its callback holds a bare this and ends in write_line. stop then
  // finds keys_ null and skips the clear.
  keys_.reset();
  stop();
}

// Gives the folder or the text of an error. The folder is created on demand, and one that already
// exists is no error. info calls this too, so merely asking for the state can create it.
std::variant<std::filesystem::path, std::string> LiveHelper::data_dir() {
  if (settings_.app_data.empty())
    return std::string(kNoAppData) + "the system names no per-user configuration folder";
  auto dir = settings_.app_data / "live";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::string(kNoDataDir) + ec.message();
  return dir;
}

std::variant<std::filesystem::path, std::string> LiveHelper::program() {
  std::filesystem::path path = settings_.program;
  if (path.empty()) {
    auto exe = platform::executable_path();
    if (!exe) return std::string(kNoProgram) + "the launcher's own folder is unknown";
    // Beside the launcher, in its form: "tvx-live", or "tvx-live.exe" beside "torvex.exe".
    path = exe->parent_path() / ("tvx-live" + exe->extension().string());
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    return std::string(kNoProgram) +
           (ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)).message() +
           ": " + path.string();
  return path;
}

json LiveHelper::info() {
  std::string dir;
  auto found = data_dir();
  if (auto* path = std::get_if<std::filesystem::path>(&found)) dir = path->string();
  json out;
  size_t queued = 0;
  {
    std::lock_guard lock(slot_mutex_);
    out["running"] = slot_.child != nullptr;
    out["ready"] = slot_.child != nullptr && slot_.ready.has_value();
    if (slot_.child) {
      out["pid"] = slot_.pid;
      out["token"] = slot_.token;
      add_ready_members(out, slot_.ready.value_or(json::object()));
    }
    // Read under the slot lock: the slot lock comes before the key queue's.
    queued = keys_->size();
  }
  out["dataDir"] = dir;
  out["keyQueue"] = queued;
  out["lastError"] = last_error();
  out["platform"] = platform_name();
  return out;
}

// "linux" or "windows": the pages word the helper's errors, the start-at-sign-in switch and
// folder paths by it.
std::string platform_name() {
  std::string key = platform::package_platform();
  return key.substr(0, key.find('-'));
}

// Missing, null or non-object arguments and an op that is not a string all mean a plain start;
// only an unknown string is refused.
Outcome LiveHelper::start_command(const json& args) {
  const json* op = args.is_object() && args.contains("op") ? &args["op"] : nullptr;
  if (!op || !op->is_string() || *op == "start") return start();
  if (*op == "restart") {
    stop();
    return start();
  }
  if (*op == "keyClear") return Outcome::ok(json{{"ok", true}, {"cleared", keys_->clear()}});
  if (*op == "openDataDir") {
    auto dir = data_dir();
    if (auto* error = std::get_if<std::string>(&dir)) return Outcome::fail(*error);
    const auto& path = std::get<std::filesystem::path>(dir);
    if (settings_.open_folder) settings_.open_folder(path);  // a failure to open is ignored
    return Outcome::ok(json{{"ok", true}, {"dataDir", path.string()}});
  }
  return Outcome::fail(kInvalidOp);
}

Outcome LiveHelper::start() {
  uint32_t pid = 0;
  {
    std::unique_lock lock(slot_mutex_);
    if (slot_.child && slot_.ready) {
      lock.unlock();
      return Outcome::ok(info());
    }
    if (slot_.child) {
      pid = slot_.pid;  // already starting: wait for the same ready line
    } else if (held_) {
      return Outcome::fail(kUpdating);
    } else {
      auto dir = data_dir();
      if (auto* error = std::get_if<std::string>(&dir)) return Outcome::fail(*error);
      std::string token = make_live_token();
      auto exe = program();
      if (auto* error = std::get_if<std::string>(&exe)) return Outcome::fail(*error);
      set_last_error("");
      platform::ChildSpec spec;
      spec.program = std::get<std::filesystem::path>(exe);
      spec.args = {std::get<std::filesystem::path>(dir).string()};
      spec.extra_env = {{"TVX_LIVE_PARENT", "1"}};
      // Its events need its pid; they wait for it on the slot's lock, which we hold.
      auto pid_box = std::make_shared<std::atomic<uint32_t>>(0);
      auto started = platform::ChildProcess::start(spec, events_for(pid_box));
      if (auto* error = std::get_if<std::string>(&started))
        return Outcome::fail(std::string(kCannotOpen) + *error);
      auto child = std::get<std::shared_ptr<platform::ChildProcess>>(started);
      pid = child->pid();
      pid_box->store(pid);
      if (auto error = child->write(outgoing_line("TOKEN|" + token))) {
        child->kill();
        return Outcome::fail(std::string(kCannotSendToken) + *error);
      }
      slot_ = Slot{child, pid, token, std::nullopt};
    }
  }

  Waiter waiter = add_waiter(pid);
  auto result = waiter->get_future();
  {
    // The ready line or the exit may have come before the waiter was in place.
    std::lock_guard lock(slot_mutex_);
    if (slot_.pid != pid || !slot_.child)
      settle(*waiter, std::nullopt);
    else if (slot_.ready)
      settle(*waiter, slot_.ready);
  }
  std::optional<json> ready;
  if (result.wait_for(std::chrono::milliseconds(settings_.ready_timeout_ms)) ==
      std::future_status::ready)
    ready = result.get();
  remove_waiter(pid, waiter);
  if (ready) return Outcome::ok(info());

  std::string text = last_error();
  if (text.empty()) text = kNotResponding;
  set_last_error(text);
  std::shared_ptr<platform::ChildProcess> child;
  {
    std::lock_guard lock(slot_mutex_);
    if (slot_.pid == pid) {  // never a newer helper that a restart put there meanwhile
      child = std::move(slot_.child);
      slot_ = Slot{};
    }
  }
  if (child) {
    child->kill();
    keys_->clear();
  }
  return Outcome::fail(text);
}

void LiveHelper::stop() {
  std::shared_ptr<platform::ChildProcess> child;
  {
    // Emptying the slot before the kill makes the coming exit event fail its check, so a requested
    // stop is not recorded as a crash.
    std::lock_guard lock(slot_mutex_);
    child = std::move(slot_.child);
    slot_ = Slot{};
  }
  if (child) child->kill();
  if (keys_) keys_->clear();
}

void LiveHelper::hold_for_update() {
  {
    std::lock_guard lock(slot_mutex_);
    held_ = true;
  }
  stop();
}

void LiveHelper::release_hold() {
  std::lock_guard lock(slot_mutex_);
  held_ = false;
}

bool LiveHelper::write_line(uint32_t pid, const std::string& text) {
  // Held through the write, so the slot cannot change between the pid check and the output.
  std::lock_guard lock(slot_mutex_);
  if (!slot_.child || slot_.pid != pid) return false;
  if (auto error = slot_.child->write(outgoing_line(text))) {
    log_err("cannot write to the helper: " + *error);
    return false;
  }
  return true;
}

Outcome LiveHelper::send_keys(const std::string& keys) {
  auto parsed = parse_key_pattern(keys);
  if (auto* error = std::get_if<PatternError>(&parsed)) return Outcome::fail(error->text);
  auto& found = std::get<PatternKeys>(parsed);
  KeyJob job;
  job.combos = std::move(found.combos);
  auto waiting = keys_->push(std::move(job));
  if (!waiting) return Outcome::fail(kQueueFull);
  return Outcome::ok(json{{"ok", true}, {"queue", *waiting}, {"unknown", found.unknown}});
}

// Handlers capture weak pointers, so a running child does not keep the helper object alive.
// weak_from_this needs the object to be owned by a shared_ptr already.
platform::ChildEvents LiveHelper::events_for(std::shared_ptr<std::atomic<uint32_t>> pid_box) {
  std::weak_ptr<LiveHelper> weak = weak_from_this();
  // The pid is set while the starter holds the slot's lock; taking it once orders us after.
  auto pid_of = [weak, pid_box]() -> uint32_t {
    if (uint32_t pid = pid_box->load()) return pid;
    // The lock is released at once; waiting for it is the point, as start stores the pid before
    // letting go.
    if (auto self = weak.lock()) std::lock_guard lock(self->slot_mutex_);
    return pid_box->load();
  };
  platform::ChildEvents events;
  events.on_line = [weak, pid_of](bool from_stderr, std::string raw) {
    std::string line = incoming_line(raw);
    if (line.empty()) return;
    if (from_stderr) return log_err(line);
    if (auto self = weak.lock()) self->on_stdout(pid_of(), line);
  };
  events.on_read_error = [](std::string text) { log_err(text); };
  events.on_exit = [weak, pid_of](std::optional<int> code, std::string description) {
    std::cerr << ("[tvx-live] ปิดแล้ว: " + description + "\n") << std::flush;
    if (auto self = weak.lock()) self->on_exit(pid_of(), code, description);
  };
  return events;
}

void LiveHelper::on_stdout(uint32_t pid, const std::string& line) {
  std::string_view text(line);
  if (text.substr(0, kReady.size()) == kReady) {
    // A payload that is not valid JSON becomes an empty object and still counts as ready.
    json ready = parse_ready_info(text.substr(kReady.size()));
    bool recorded = false;
    {
      std::lock_guard lock(slot_mutex_);
      if (slot_.child && slot_.pid == pid) {
        slot_.ready = ready;
        recorded = true;
      }
    }
    log_out("ready " + std::string(text.substr(kReady.size())));
    if (recorded) settle_waiters(pid, ready);
  } else if (text.substr(0, kKey.size()) == kKey) {
    handle_key_request(pid, text.substr(kKey.size()));
  } else {
    log_out(line);
  }
}

// A rejected request is answered with a line such as KEYERR|7|reason, where 7 is the request's own
// id. A parse result of neither kind is dropped without a reply.
void LiveHelper::handle_key_request(uint32_t pid, std::string_view fields) {
  auto parsed = parse_key_request(fields);
  if (auto* error = std::get_if<KeyRequestError>(&parsed)) {
    write_line(pid, "KEYERR|" + error->id + "|" + error->reason);
  } else if (auto* request = std::get_if<KeyRequest>(&parsed)) {
    std::string id = request->id;
    KeyJob job{std::move(request->combos), request->hold, request->gap, pid, id};
    if (!keys_->push(std::move(job))) write_line(pid, "KEYERR|" + id + "|" + kQueueFull);
  }
}

void LiveHelper::on_exit(uint32_t pid, std::optional<int> code, const std::string&) {
  {
    std::lock_guard lock(slot_mutex_);
    if (slot_.child && slot_.pid == pid) {
      slot_ = Slot{};
      // An exit code of 0 or an unknown one leaves the last error as it was.
      if (code && *code != 0) set_last_error(stopped_working_text(*code));
    }
  }
  // Runs even when the slot did not match: stop may have emptied it by then, and starters still
  // waiting on this pid must be released.
  settle_waiters(pid, std::nullopt);
}

LiveHelper::Waiter LiveHelper::add_waiter(uint32_t pid) {
  auto waiter = std::make_shared<std::promise<std::optional<json>>>();
  std::lock_guard lock(waiters_mutex_);
  waiters_.emplace(pid, waiter);
  return waiter;
}

// One pid can have several waiters, so the entry is found by the identity of its promise.
void LiveHelper::remove_waiter(uint32_t pid, const Waiter& waiter) {
  std::lock_guard lock(waiters_mutex_);
  auto [b, e] = waiters_.equal_range(pid);
  for (auto it = b; it != e; ++it)
    if (it->second == waiter) {
      waiters_.erase(it);
      return;
    }
}

void LiveHelper::settle_waiters(uint32_t pid, const std::optional<json>& ready) {
  std::vector<Waiter> taken;
  {
    std::lock_guard lock(waiters_mutex_);
    auto [b, e] = waiters_.equal_range(pid);
    for (auto it = b; it != e; ++it) taken.push_back(it->second);
    waiters_.erase(b, e);
  }
  for (auto& w : taken) settle(*w, ready);
}

std::string LiveHelper::last_error() {
  std::lock_guard lock(error_mutex_);
  return last_error_;
}

void LiveHelper::set_last_error(std::string text) {
  std::lock_guard lock(error_mutex_);
  last_error_ = std::move(text);
}

}  // namespace tvx::live
