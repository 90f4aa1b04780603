#include "platform/port_owner.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/portable/utf16.h"

namespace tvx::platform {
namespace {

// The listening socket's owner in the system's TCP table for one address family.
std::optional<int> listener_pid(ULONG family, uint16_t port) {
  std::vector<unsigned char> table;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {  // the table can grow between the two calls
    DWORD rc = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                   TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR) break;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    table.resize(size);
  }
  if (table.empty()) return std::nullopt;
  const u_short want = htons(port);
  if (family == AF_INET) {
    const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i)
      if (static_cast<u_short>(t->table[i].dwLocalPort) == want) return static_cast<int>(t->table[i].dwOwningPid);
  } else {
    const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i)
      if (static_cast<u_short>(t->table[i].dwLocalPort) == want) return static_cast<int>(t->table[i].dwOwningPid);
  }
  return std::nullopt;
}

// The program's file name without ".exe", as Task Manager shows it; empty when the process
// cannot be asked (another user's).
std::string program_name(int pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return {};
  wchar_t path[MAX_PATH * 4];
  DWORD len = static_cast<DWORD>(std::size(path));
  std::string name;
  if (QueryFullProcessImageNameW(process, 0, path, &len)) {
    std::u16string text(reinterpret_cast<const char16_t*>(path), len);
    name = utf16_to_utf8(text);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.size() > 4 && _stricmp(name.c_str() + name.size() - 4, ".exe") == 0) name.resize(name.size() - 4);
  }
  CloseHandle(process);
  return name;
}

}  // namespace

std::optional<PortOwner> tcp_port_owner(uint16_t port) {
  auto pid = listener_pid(AF_INET, port);
  if (!pid) pid = listener_pid(AF_INET6, port);
  if (!pid || *pid == 0) return std::nullopt;
  PortOwner owner;
  owner.pid = *pid;
  owner.name = program_name(*pid);
  if (owner.name.empty()) return std::nullopt;
  return owner;
}

}  // namespace tvx::platform
