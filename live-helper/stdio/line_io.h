#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tvx::live::stdio {

// The one writer of standard output lines. Lines queue (bounded) and a thread writes them, so
// a launcher that reads slowly never holds the event loop.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out, std::size_t max_queued = 4096);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Queues one line (a line feed is added). False when the queue is full or the output broke.
  bool write(std::string line);
  // Writes what is queued, then ends the thread.
  void close();

 private:
  void run();
  std::FILE* out_;
  std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  bool closing_ = false;
  bool broken_ = false;
  std::thread thread_;
};

// Reads standard input line by line on its own thread. Lines longer than the cap are dropped
// whole (with a note through `on_overlong`); `on_end` runs once when the input closes.
class LineReader {
 public:
  struct Handlers {
    std::function<void(std::string line)> on_line;
    std::function<void()> on_overlong;
    std::function<void()> on_end;
  };
  LineReader(std::FILE* in, std::size_t max_line, Handlers handlers);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

 private:
  void run();
  std::FILE* in_;
  std::size_t max_line_;
  Handlers handlers_;
  std::thread thread_;
};

}  // namespace tvx::live::stdio
