#pragma once
// Wrong passwords slow the next try down, per account and per address: after a few free
// failures each further one doubles the wait before another password is even checked.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tvx::dev {

class LoginThrottle {
 public:
  struct Limits {
    int free_per_account = 5;
    int free_per_address = 30;  // one address may serve a whole household or school
    int64_t first_delay = 2;    // seconds after the first failure past the free ones
    int64_t max_delay = 900;
    int64_t forget_after = 3600;  // a quiet hour clears the record
    size_t max_entries = 100000;
  };
  LoginThrottle() : LoginThrottle(Limits{}) {}
  explicit LoginThrottle(Limits limits) : limits_(limits) {}

  // Seconds to wait before `account` may try again from `address`; 0 lets it try now.
  int64_t wait_seconds(const std::string& account, const std::string& address, int64_t now);
  void failed(const std::string& account, const std::string& address, int64_t now);
  // The right password clears the account's record (not the address's).
  void succeeded(const std::string& account);

 private:
  struct Entry {
    int failures = 0;
    int64_t last = 0;
  };
  using Table = std::unordered_map<std::string, Entry>;
  int64_t wait_of(const Table& table, const std::string& key, int free, int64_t now) const;
  void count(Table& table, const std::string& key, int64_t now);

  Limits limits_;
  std::mutex mutex_;
  Table accounts_;
  Table addresses_;
};

}  // namespace tvx::dev
