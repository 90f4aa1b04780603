/*
 * Moves line input and output onto threads of their own, so callers do not block on the streams.
 * The writer passes lines through a bounded queue guarded by a mutex, and its thread writes and
 * flushes them in order. The reader's thread assembles lines and calls the handlers directly, so
 * they run on that thread.
 */
#include "live-helper/stdio/line_io.h"

#include <string_view>
#include <vector>

namespace tvx::live::stdio {

LineWriter::LineWriter(std::FILE* out, std::size_t max_queued)
    : out_(out), max_queued_(max_queued), thread_([this] { run(); }) {}

LineWriter::~LineWriter() { close(); }

// True means queued, not written; a later output failure shows only as false from subsequent
// calls.
bool LineWriter::write(std::string line) {
  {
    std::lock_guard lock(mutex_);
    if (closing_ || broken_ || queue_.size() >= max_queued_) return false;
    line.push_back('\n');
    queue_.push_back(std::move(line));
  }
  wake_.notify_one();
  return true;
}

void LineWriter::close() {
  {
    std::lock_guard lock(mutex_);
    if (closing_ && !thread_.joinable()) return;
    closing_ = true;
  }
  wake_.notify_one();
  // Joined without holding the mutex, which the thread needs in order to drain the queue and
  // finish.
  if (thread_.joinable()) thread_.join();
}

void LineWriter::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || !queue_.empty(); });
    if (queue_.empty()) return;  // closing and drained
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    // Released during output so that write() does not wait behind a slow stream.
    lock.unlock();
    const bool ok = std::fwrite(line.data(), 1, line.size(), out_) == line.size() && std::fflush(out_) == 0;
    lock.lock();
    if (!ok) {
      // After one failure the queued lines are dropped and new ones refused.
      broken_ = true;
      queue_.clear();
    }
  }
}

LineReader::LineReader(std::FILE* in, std::size_t max_line, Handlers handlers)
    : in_(in), max_line_(max_line), handlers_(std::move(handlers)), thread_([this] { run(); }) {}

LineReader::~LineReader() {
  // The thread ends when the input closes; a reader still blocked at exit is left behind.
  if (thread_.joinable()) thread_.detach();
}

void LineReader::run() {
  // Room for the longest line, its line feed and the terminating null: a limit of 4 needs 6 bytes.
  std::vector<char> buf(max_line_ + 2);
  std::string line;
  bool overlong = false;
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), in_)) {
    std::string_view chunk(buf.data());
    const bool complete = !chunk.empty() && chunk.back() == '\n';
    // Once a line is overlong, its remaining pieces are discarded up to the line feed, which keeps
    // memory bounded.
    if (!overlong) line.append(chunk);
    if (line.size() > max_line_ + 1) {  // +1: the line feed itself
      overlong = true;
      line.clear();
    }
    if (!complete) continue;
    if (overlong) {
      if (handlers_.on_overlong) handlers_.on_overlong();
    } else if (handlers_.on_line) {
      // The line is handed over with its line feed still attached.
      handlers_.on_line(std::move(line));
    }
    line.clear();
    overlong = false;
  }
  // Input may end without a line feed; the last piece is still delivered, before on_end.
  if (!line.empty() && !overlong && handlers_.on_line) handlers_.on_line(std::move(line));
  if (handlers_.on_end) handlers_.on_end();
}

}  // namespace tvx::live::stdio
