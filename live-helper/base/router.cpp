/*
 * Keeps the control commands by name and runs the one a page asks for. dispatch looks up the name,
 * checks the arguments and only then calls the handler, and each of these steps answers the page
 * itself when it fails.
 */
#include "live-helper/base/router.h"

#include <exception>
#include <memory>

namespace tvx::live {

void Router::add(ControlCommand command) {
  auto name = command.name;
  // A second command with the same name replaces the first.
  commands_.insert_or_assign(std::move(name), std::move(command));
}

std::vector<std::string> Router::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

void Router::dispatch(const std::string& name, const json& args, Reply reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply(CommandResult::failure("ไม่รู้จักคำสั่ง: " + name, kUnknownCommand));
    return;
  }
  static const json kNoArgs = json::object();
  const json& checked = args.is_null() ? kNoArgs : args;
  if (!checked.is_object()) {
    reply(CommandResult::failure("ข้อมูลของคำสั่งไม่ถูกต้อง (args must be an object)", kBadArgs));
    return;
  }
  if (auto problem = check_args(it->second.args, checked)) {
    reply(CommandResult::failure("ข้อมูลของคำสั่งไม่ถูกต้อง (" + *problem + ")", kBadArgs));
    return;
  }
  // Whatever the handler does, the page gets one answer.
  auto answered = std::make_shared<bool>(false);
  // Copies of the handler's reply share one flag, so a handler that answers and then throws does
  // not answer twice.
  Reply once = [answered, reply](CommandResult r) {
    if (*answered) return;
    *answered = true;
    reply(std::move(r));
  };
  // Catches only what is thrown before run returns, not in later callbacks.
  try {
    it->second.run(checked, once);
  } catch (const std::exception& e) {
    once(CommandResult::failure("คำสั่ง " + name + " ทำงานผิดพลาด: " + e.what(), "INTERNAL"));
  } catch (...) {
    once(CommandResult::failure("คำสั่ง " + name + " ทำงานผิดพลาด", "INTERNAL"));
  }
}

}  // namespace tvx::live
