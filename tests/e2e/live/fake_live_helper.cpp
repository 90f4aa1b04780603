// A stand-in for tvx-live that speaks the launcher's line protocol on demand.
//
//   fake_live_helper <data folder>
//
// It waits for the "TOKEN|" line, then runs the actions of $TVX_FAKE_LIVE (default: announce
// ready), then the actions that arrive, one per line, on the FIFO <data folder>/ctl-<pid>.
// Everything it reads on standard input is appended to <data folder>/stdin-<pid>.log; its
// start is recorded in <data folder>/started-<pid> (the TVX_LIVE_PARENT value and arguments).
// It exits when standard input closes.
//
// Actions (separated by ";" in $TVX_FAKE_LIVE):
//   out:TEXT        TEXT and a line feed on standard output
//   err:TEXT        the same on standard error
//   raw:TEXT        TEXT without a line feed
//   flood:BYTES     BYTES times "x" without a line feed, then one line feed
//   exit:CODE       exit at once
//   sleep:MS        pause
//   closein         close standard input (keep running)
//   keys:N:KEYS     N requests "KEY|bI|0|0|KEYS", each after the answer to the previous;
//                   writes "I <monotonic µs at write> <µs at answer>" lines to keys-<pid>.log
//   burst:N:KEYS    N such requests at once; writes "<µs first write> <µs last answer>" to
//                   burst-<pid>.log
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::string g_dir;
std::string g_pid;
bool g_stdin_open = true;
std::string g_stdin_buffer;

long long now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void put(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) std::_Exit(99);  // the launcher went away
    done += static_cast<size_t>(n);
  }
}

void log_line(const std::string& line) {
  std::ofstream(g_dir + "/stdin-" + g_pid + ".log", std::ios::app) << line << '\n';
}

// Reads one line from standard input (blocking); false at its end.
bool read_line(std::string& line) {
  for (;;) {
    auto nl = g_stdin_buffer.find('\n');
    if (nl != std::string::npos) {
      line = g_stdin_buffer.substr(0, nl);
      g_stdin_buffer.erase(0, nl + 1);
      log_line(line);
      return true;
    }
    if (!g_stdin_open) return false;
    char buf[4096];
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) {
      g_stdin_open = false;
      return false;
    }
    g_stdin_buffer.append(buf, static_cast<size_t>(n));
  }
}

void run(const std::string& action);

void key_requests(const std::string& spec, bool burst) {
  auto colon = spec.find(':');
  int count = std::atoi(spec.substr(0, colon).c_str());
  std::string keys = spec.substr(colon + 1);
  std::ofstream out(g_dir + (burst ? "/burst-" : "/keys-") + g_pid + ".log");
  std::string line;
  if (burst) {
    std::string all;
    for (int i = 0; i < count; ++i) all += "KEY|b" + std::to_string(i) + "|0|0|" + keys + "\n";
    long long start = now_us();
    put(1, all);
    for (int answered = 0; answered < count && read_line(line);)
      if (line.rfind("KEYOK|", 0) == 0 || line.rfind("KEYERR|", 0) == 0) ++answered;
    out << start << ' ' << now_us() << '\n';
    return;
  }
  for (int i = 0; i < count; ++i) {
    long long sent = now_us();
    put(1, "KEY|b" + std::to_string(i) + "|0|0|" + keys + "\n");
    while (read_line(line) && line.rfind("KEYOK|", 0) != 0 && line.rfind("KEYERR|", 0) != 0) {
    }
    out << i << ' ' << sent << ' ' << now_us() << '\n';
  }
}

void run(const std::string& action) {
  auto colon = action.find(':');
  std::string verb = action.substr(0, colon);
  std::string arg = colon == std::string::npos ? "" : action.substr(colon + 1);
  if (verb == "out") put(1, arg + "\n");
  else if (verb == "err") put(2, arg + "\n");
  else if (verb == "raw") put(1, arg);
  else if (verb == "flood") {
    std::string chunk(65536, 'x');
    for (long long left = std::atoll(arg.c_str()); left > 0; left -= 65536)
      put(1, left >= 65536 ? chunk : chunk.substr(0, static_cast<size_t>(left)));
    put(1, "\n");
  } else if (verb == "exit") std::_Exit(std::atoi(arg.c_str()));
  else if (verb == "sleep") usleep(static_cast<useconds_t>(std::atoi(arg.c_str())) * 1000);
  else if (verb == "closein") {
    close(0);
    g_stdin_open = false;
  } else if (verb == "keys") key_requests(arg, false);
  else if (verb == "burst") key_requests(arg, true);
}

void run_script(const std::string& script) {
  size_t start = 0;
  while (start <= script.size()) {
    auto end = script.find(';', start);
    std::string action = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!action.empty()) run(action);
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  g_dir = argv[1];
  g_pid = std::to_string(getpid());
  {
    const char* parent = std::getenv("TVX_LIVE_PARENT");
    std::ofstream(g_dir + "/started-" + g_pid) << (parent ? parent : "") << '\n' << argc - 1 << '\n';
  }
  std::string fifo = g_dir + "/ctl-" + g_pid;
  mkfifo(fifo.c_str(), 0600);
  // Read-write, so the FIFO never reports an end when a writer closes it.
  int ctl = open(fifo.c_str(), O_RDWR | O_NONBLOCK);

  std::string line;
  if (!read_line(line) || line.rfind("TOKEN|", 0) != 0) return 4;
  const char* script = std::getenv("TVX_FAKE_LIVE");
  run_script(script ? script
                    : "out:READY|{\"ctrl\":41001,\"overlay\":8687,\"bridge\":21213,"
                      "\"bridgeOk\":true,\"overlayOk\":true,\"version\":\"0.0.0-fake\"}");

  std::string pending;
  for (;;) {
    pollfd p[2] = {{g_stdin_open ? 0 : -1, POLLIN, 0}, {ctl, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[0].revents) {
      if (!read_line(line) && !g_stdin_open) return 0;  // the launcher closed our input
      // Lines that came in the same read are already buffered: log them now.
      while (g_stdin_buffer.find('\n') != std::string::npos) read_line(line);
    }
    if (p[1].revents & POLLIN) {
      char buf[4096];
      ssize_t n = read(ctl, buf, sizeof buf);
      if (n > 0) pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::string action = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        run(action);
      }
    }
  }
}
