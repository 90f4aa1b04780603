#pragma once
// The live helper process `tvx-live`: at most one per launcher, started on demand with a
// fresh live token, supervised through its standard streams, stopped on request, on the
// application's exit and before a launcher update.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/outcome.h"
#include "host/live/key_queue.h"
#include "platform/child_process.h"

namespace tvx {
struct HostContext;

// Stops this launcher's live helper (if one runs) at once and empties the key queue.
void stop_live_helper(HostContext& host);

}  // namespace tvx

namespace tvx::live {

inline constexpr const char* kInvalidOp = "คำสั่งไม่ถูกต้อง";
inline constexpr const char* kNoAppData = "หาโฟลเดอร์ AppData ไม่เจอ: ";
inline constexpr const char* kNoDataDir = "สร้างโฟลเดอร์ข้อมูลไลฟ์ไม่ได้: ";
inline constexpr const char* kNoProgram = "หาโปรแกรมระบบไลฟ์ไม่เจอ: ";
inline constexpr const char* kCannotOpen = "เปิดโปรแกรมระบบไลฟ์ไม่ได้: ";
inline constexpr const char* kCannotSendToken = "ส่งรหัสให้ระบบไลฟ์ไม่ได้: ";
inline constexpr const char* kNotResponding = "ระบบไลฟ์ไม่ตอบสนอง (เปิดไม่สำเร็จ)";
inline constexpr const char* kUpdating = "กำลังอัปเดต TORVEX — ระบบไลฟ์จะเปิดอีกครั้งเมื่อเวอร์ชันใหม่เริ่มทำงาน";
std::string stopped_working_text(int code);  // "ระบบไลฟ์หยุดทำงาน (code N)"
std::string platform_name();                  // "linux", "windows"

struct LiveSettings {
  std::filesystem::path app_data;  // empty when the system cannot tell
  std::filesystem::path program;   // empty: "tvx-live" beside the launcher's executable
  int ready_timeout_ms = 20000;
  std::function<std::unique_ptr<platform::KeyInjector>()> make_injector;
  std::function<void(const std::filesystem::path&)> open_folder;
};

class LiveHelper : public std::enable_shared_from_this<LiveHelper> {
 public:
  explicit LiveHelper(LiveSettings settings);
  ~LiveHelper();

  // `live_start`: its `op` chooses the operation; waits for readiness on the calling thread.
  Outcome start_command(const json& args);
  json info();
  void stop();
  // A launcher update is being put in place: the helper stops and no start is taken (the pages
  // ask for one as soon as it is gone) until the update gives up before its switch.
  void hold_for_update();
  void release_hold();
  Outcome send_keys(const std::string& keys);
  // Writes one line to the helper with this pid while it is the recorded one.
  bool write_line(uint32_t pid, const std::string& text);

 private:
  struct Slot {
    std::shared_ptr<platform::ChildProcess> child;
    uint32_t pid = 0;
    std::string token;
    std::optional<json> ready;
  };
  using Waiter = std::shared_ptr<std::promise<std::optional<json>>>;

  Outcome start();
  std::variant<std::filesystem::path, std::string> data_dir();
  std::variant<std::filesystem::path, std::string> program();
  platform::ChildEvents events_for(std::shared_ptr<std::atomic<uint32_t>> pid);
  void on_stdout(uint32_t pid, const std::string& line);
  void on_exit(uint32_t pid, std::optional<int> code, const std::string& description);
  void handle_key_request(uint32_t pid, std::string_view fields);
  Waiter add_waiter(uint32_t pid);
  void remove_waiter(uint32_t pid, const Waiter& waiter);
  void settle_waiters(uint32_t pid, const std::optional<json>& ready);
  std::string last_error();
  void set_last_error(std::string text);

  LiveSettings settings_;
  // Lock order: slot, then the waiters, the last error or the key queue; never the reverse.
  std::mutex slot_mutex_;
  Slot slot_;
  bool held_ = false;  // under slot_mutex_
  std::mutex waiters_mutex_;
  std::multimap<uint32_t, Waiter> waiters_;
  std::mutex error_mutex_;
  std::string last_error_;
  std::unique_ptr<KeyQueue> keys_;
};

}  // namespace tvx::live
