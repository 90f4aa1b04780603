#pragma once
#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tvx::live {

// Remembers the last `capacity` message ids. A reconnect makes the source send recent
// messages again; those must not count twice.
class Deduper {
 public:
  explicit Deduper(std::size_t capacity) : capacity_(capacity) {}

  // True the first time an id is seen (within the window); empty ids are always new.
  bool first_time(std::string_view id);
  std::size_t size() const { return index_.size(); }

 private:
  std::size_t capacity_;
  std::list<std::string> order_;  // most recent first
  std::unordered_map<std::string_view, std::list<std::string>::iterator> index_;
};

}  // namespace tvx::live
