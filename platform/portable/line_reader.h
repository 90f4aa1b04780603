#pragma once
// The line splitting of a child's output streams, the same on every platform (not part of the
// platform API).
#include <cstring>
#include <string>

#include "platform/child_process.h"

namespace tvx::platform {

// Splits a stream into lines of at most `max` bytes; the excess of a longer line is dropped.
class LineReader {
 public:
  LineReader(bool is_stderr, size_t max, const ChildEvents& events)
      : stderr_(is_stderr), max_(max), events_(events) {}

  void feed(const char* data, size_t size) {
    for (size_t i = 0; i < size;) {
      const char* nl = static_cast<const char*>(std::memchr(data + i, '\n', size - i));
      size_t end = nl ? static_cast<size_t>(nl - data) : size;
      take(data + i, end - i);
      if (!nl) break;
      finish();
      i = end + 1;
    }
  }

  // End of the stream: a last line without a line feed still counts.
  void close() {
    if (!line_.empty() || skipping_) finish();
  }

 private:
  void take(const char* p, size_t n) {
    if (skipping_) return;
    size_t room = max_ - line_.size();
    if (n > room) {
      line_.append(p, room);
      skipping_ = true;
      return;
    }
    line_.append(p, n);
  }

  void finish() {
    if (skipping_ && events_.on_read_error)
      events_.on_read_error("line longer than " + std::to_string(max_) + " bytes cut off");
    if (events_.on_line) events_.on_line(stderr_, std::move(line_));
    line_.clear();
    skipping_ = false;
  }

  bool stderr_;
  size_t max_;
  const ChildEvents& events_;
  std::string line_;
  bool skipping_ = false;
};

}  // namespace tvx::platform
