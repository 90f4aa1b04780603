#include "platform/thread_name.h"

#include "platform/windows/win.h"

namespace tvx::platform {

// SetThreadDescription exists from Windows 10 1607 on; looked up so older systems still start.
void name_this_thread(const char* name) {
  using Fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static Fn set = [] {
    HMODULE k = GetModuleHandleW(L"kernel32.dll");
    FARPROC p = k ? GetProcAddress(k, "SetThreadDescription") : nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(p));
  }();
  if (set) set(GetCurrentThread(), win::wide(name).c_str());
}

}  // namespace tvx::platform
