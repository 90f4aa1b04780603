/*
 * Starts a child process: it turns the UTF-8 program, arguments and extra variables into the
 * UTF-16 command line and environment block that CreateProcessW takes, picks the three standard
 * streams and limits handle inheritance to them. spawn_process reports failure through the error
 * field and success through owned process and thread handles. wait_exit can then block on that
 * process handle, which stays the caller's to close.
 */
#include "platform/windows/spawn.h"

#include <algorithm>
#include <cwctype>
#include <mutex>

#include "platform/portable/windows_rules.h"

namespace tvx::platform::win {
namespace {

bool same_name(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return towupper(x) == towupper(y); });
}

// Our environment block with `extra` set; names compare without regard to case, as Windows does.
std::wstring environment_with(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::wstring, std::wstring>> set;
  for (const auto& [name, value] : extra) set.emplace_back(wide(name), wide(value));
  std::wstring block;
  wchar_t* env = GetEnvironmentStringsW();
  // The block is a run of null-terminated strings closed by an empty one, so each step skips a
  // string and its terminator.
  for (const wchar_t* p = env; p && *p; p += wcslen(p) + 1) {
    std::wstring_view entry(p);
    // Entries of drive folders ("=C:=C:\\...") start with '='; the name ends at the next '='.
    size_t eq = entry.find(L'=', 1);
    // For "=C:=C:\dir" the search from index 1 finds position 3, so the name is "=C:"; starting at
    // 0 would give an empty name.
    std::wstring_view name = entry.substr(0, eq);
    bool replaced = std::any_of(set.begin(), set.end(), [&](const auto& kv) { return same_name(kv.first, name); });
    if (!replaced) block.append(entry).push_back(L'\0');
  }
  if (env) FreeEnvironmentStringsW(env);
  for (const auto& [name, value] : set) block.append(name).append(L"=").append(value).push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

HANDLE null_device(bool write) {
  // TRUE makes the handle inheritable, without which the child could not use it as a stream.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &sa, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

Spawned spawn_process(const std::string& program, const std::vector<std::string>& args,
                      const SpawnOptions& options) {
  Spawned out;
  auto line = windows_command_line(program, args);
  // No process is tried when the arguments cannot be put into a command line or the program is
  // empty.
  if (!line || program.empty()) {
    out.error = ERROR_INVALID_NAME;
    return out;
  }
  std::wstring command = wide(*line);
  std::wstring application = wide(program);
  if (!options.search_path) {
    // A program given as a path runs as given: no PATH search, no ".exe" guessing.
    std::filesystem::path p(application);
    // A relative program is resolved against our own current folder, not against working_folder.
    if (!p.is_absolute()) {
      std::error_code ec;
      p = std::filesystem::absolute(p, ec);
    }
    application = p.native();
  }
  // These own the NUL handles until the function returns, so they stay open across CreateProcessW;
  // streams passed in by the caller are not closed here.
  Handle null_in, null_out, null_err;
  HANDLE in = options.std_in, o = options.std_out, e = options.std_err;
  if (!in) null_in.reset(null_device(false)), in = null_in.get();
  if (!o) null_out.reset(null_device(true)), o = null_out.get();
  if (!e) null_err.reset(null_device(true)), e = null_err.get();

  // Only these handles go to the child, whatever other threads are starting at the same time.
  HANDLE inherit[3] = {in, o, e};
  // A handle listed twice makes CreateProcessW fail, so equal streams are entered once: with
  // output and error on one handle, the list is {in, o} and the count 2.
  size_t inherit_count = 1;
  if (o != in) inherit[inherit_count++] = o;
  if (e != in && e != o) inherit[inherit_count++] = e;
  SIZE_T size = 0;
  // This first call is expected to fail; it is made to learn the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> list_memory(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  // The list keeps a pointer to the inherit array, not a copy, so both must live until the list is
  // deleted.
  bool have_list = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                   UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                             inherit_count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = o;
  si.StartupInfo.hStdError = e;
  if (have_list) si.lpAttributeList = list;

  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  if (options.no_window) flags |= CREATE_NO_WINDOW;
  if (options.new_group) flags |= CREATE_NEW_PROCESS_GROUP;
  if (options.suspended) flags |= CREATE_SUSPENDED;
  std::wstring env = environment_with(options.extra_env);
  std::wstring folder = options.working_folder ? options.working_folder->native() : std::wstring();

  PROCESS_INFORMATION pi{};
  auto create = [&](DWORD with) {
    // With a null application name Windows takes the program from the command line and searches
    // for it. The command must be a writable buffer, and inheritance must be TRUE for the handle
    // list to work.
    return CreateProcessW(options.search_path ? nullptr : application.c_str(), command.data(), nullptr,
                          nullptr, TRUE, with, env.data(), folder.empty() ? nullptr : folder.c_str(),
                          &si.StartupInfo, &pi);
  };
  BOOL ok = FALSE;
  BOOL in_job = FALSE;
  // A null job handle asks whether we are in any job at all; outside one the breakaway flag is not
  // needed.
  if (options.outlive_job && IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) && in_job) {
    // A job that does not allow leaving it refuses the flag: then the child stays in it.
    ok = create(flags | CREATE_BREAKAWAY_FROM_JOB);
    // Access denied falls through to the plain start below; any other error ends the attempt here.
    if (!ok && GetLastError() != ERROR_ACCESS_DENIED) {
      DWORD err = GetLastError();
      if (have_list) DeleteProcThreadAttributeList(list);
      out.error = err;
      return out;
    }
  }
  if (!ok) ok = create(flags);
  // The error is read before the list is deleted, since a later call may overwrite it.
  DWORD err = ok ? 0 : GetLastError();
  if (have_list) DeleteProcThreadAttributeList(list);
  if (!ok) {
    out.error = err;
    return out;
  }
  out.process.reset(pi.hProcess);
  // A child started suspended runs only once the caller resumes this thread.
  out.thread.reset(pi.hThread);
  out.pid = pi.dwProcessId;
  return out;
}

DWORD wait_exit(HANDLE process) {
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  // A failed query gives 0xFFFFFFFF, which a process could also return itself.
  if (!GetExitCodeProcess(process, &code)) return static_cast<DWORD>(-1);
  return code;
}

}  // namespace tvx::platform::win
