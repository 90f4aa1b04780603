// wine_probe: the child program of the Windows platform suites. What it does is the first
// argument:
//   record <file> ...      writes {"argv": [...], "cwd": "...", "env": "<TVX_PROBE>"} to <file>
//                          (argv as CommandLineToArgvW reads the command line) and exits with 7
//   echo                   copies each line of standard input to standard output and, with
//                          "err:" in front, to standard error; exits 3 after a line "quit" or
//                          at the end of input
//   wait <file>            writes its pid to <file>, then waits until it is ended
//   tree <file>            starts "wait <file>.child" and writes its own pid to <file>, then
//                          waits until it is ended
//   second <name> ...      starts as a second copy of <name> and hands its arguments over;
//                          exits 0 when the running copy took them
#include "platform/windows/win.h"

#include <shellapi.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/single_instance.h"

using nlohmann::json;
using tvx::platform::win::narrow;
using tvx::platform::win::wide;

namespace {

std::vector<std::string> arguments() {
  int count = 0;
  wchar_t** list = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(narrow(list[i]));
  LocalFree(list);
  return out;
}

void write_text(const std::string& file, const std::string& text) {
  std::ofstream out(tvx::platform::win::to_path(file + ".tmp"), std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  MoveFileExW(wide(file + ".tmp").c_str(), wide(file).c_str(), MOVEFILE_REPLACE_EXISTING);
}

[[noreturn]] void wait_forever() {
  for (;;) Sleep(INFINITE);
}

}  // namespace

int main() {
  auto argv = arguments();
  if (argv.size() < 2) return 64;
  const std::string mode = argv[1];
  if (mode == "record" && argv.size() >= 3) {
    wchar_t cwd[MAX_PATH * 2];
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    json doc{{"argv", json(std::vector<std::string>(argv.begin() + 3, argv.end()))},
             {"cwd", narrow(std::wstring_view(cwd, n))},
             {"env", tvx::platform::win::env("TVX_PROBE").value_or("")}};
    write_text(argv[2], doc.dump());
    return 7;
  }
  if (mode == "echo") {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
           err = GetStdHandle(STD_ERROR_HANDLE);
    std::string line;
    char c;
    DWORD got = 0, done = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
      line += c;
      if (c != '\n') continue;
      if (line == "quit\n") return 3;
      WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
      std::string e = "err:" + line;
      WriteFile(err, e.data(), static_cast<DWORD>(e.size()), &done, nullptr);
      line.clear();
    }
    if (!line.empty()) WriteFile(out, line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
    return 3;
  }
  if (mode == "wait" && argv.size() >= 3) {
    write_text(argv[2], std::to_string(GetCurrentProcessId()));
    wait_forever();
  }
  if (mode == "tree" && argv.size() >= 3) {
    std::wstring self = wide(argv[0]);
    std::wstring line = L"\"" + self + L"\" wait \"" + wide(argv[2]) + L".child\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 65;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    write_text(argv[2], std::to_string(GetCurrentProcessId()));
    wait_forever();
  }
  if (mode == "second" && argv.size() >= 3) {
    tvx::platform::Handover self{std::vector<std::string>(argv.begin() + 3, argv.end()), "C:\\"};
    auto r = tvx::platform::SingleInstance::acquire({}, argv[2], self, [](tvx::platform::Handover) {});
    if (r.primary) return 10;  // nobody was running
    return r.handed_over ? 0 : 11;
  }
  return 64;
}
