#include "platform/standard_streams.h"

#include "platform/windows/win.h"

#include <cstdio>
#include <iostream>

namespace tvx::platform {
namespace {

bool missing(DWORD which) {
  HANDLE h = GetStdHandle(which);
  return !h || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_UNKNOWN;
}

// The console's output as this process's `which` stream: for the C runtime and for children.
void join(DWORD which, FILE* stream) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  SetStdHandle(which, console);
  if (std::freopen("CONOUT$", "w", stream)) std::setvbuf(stream, nullptr, _IONBF, 0);
}

}  // namespace

void use_parent_console() {
  bool out = missing(STD_OUTPUT_HANDLE);
  bool err = missing(STD_ERROR_HANDLE);
  if (!out && !err) return;
  // Started from Explorer or the Start menu there is no console to join: the streams stay shut.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (out) join(STD_OUTPUT_HANDLE, stdout);
  if (err) join(STD_ERROR_HANDLE, stderr);
  std::cout.clear();
  std::cerr.clear();
}

}  // namespace tvx::platform
