#pragma once
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/temp_dir.h"

namespace tvx::test {

// Puts stand-in desktop tools first on PATH; each appends its name and arguments, one per
// line, to calls.txt and exits with the status given for it.
class FakeTools {
 public:
  FakeTools() : old_path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", (dir_.path().string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeTools() { setenv("PATH", old_path_.c_str(), 1); }

  void tool(const std::string& name, int status) {
    auto file = dir_ / name;
    write_file(file, "#!/bin/sh\n{ echo " + name + "; for a in \"$@\"; do echo \"$a\"; done; } >> '" +
                         calls().string() + "'\nexit " + std::to_string(status) + "\n");
    chmod(file.c_str(), 0755);
  }
  std::filesystem::path calls() const { return dir_ / "calls.txt"; }
  // Waits until the calls file holds `lines` lines (the tools run detached).
  std::string wait_calls(size_t lines) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(calls())) {
        text = read_file(calls());
        if (static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
  }

 private:
  TempDir dir_{"tvx-tools"};
  std::string old_path_;
};

}  // namespace tvx::test
