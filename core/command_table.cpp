#include "core/command_table.h"

#include <exception>

#include "core/task_pools.h"

namespace tvx {
namespace {

const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Text: return "a string";
    case ArgType::TextOrNull: return "a string or null";
    case ArgType::Boolean: return "a boolean";
    case ArgType::Number: return "a number";
    case ArgType::Object: return "an object";
    case ArgType::ObjectOrNull: return "an object or null";
    case ArgType::Array: return "an array";
    case ArgType::Any: return "any value";
  }
  return "?";
}

bool matches(ArgType t, const json& v) {
  switch (t) {
    case ArgType::Text: return v.is_string();
    case ArgType::TextOrNull: return v.is_string() || v.is_null();
    case ArgType::Boolean: return v.is_boolean();
    case ArgType::Number: return v.is_number();
    case ArgType::Object: return v.is_object();
    case ArgType::ObjectOrNull: return v.is_object() || v.is_null();
    case ArgType::Array: return v.is_array();
    case ArgType::Any: return true;
  }
  return false;
}

bool optional_type(ArgType t) { return t == ArgType::TextOrNull || t == ArgType::ObjectOrNull; }

Outcome run_guarded(const Command& c, const json& args) {
  try {
    return c.run(args);
  } catch (const std::exception& e) {
    return Outcome::fail(std::string("command ") + c.name + " failed: " + e.what());
  } catch (...) {
    return Outcome::fail("command " + c.name + " failed");
  }
}

}  // namespace

std::string unknown_command_message(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

std::optional<std::string> check_args(const std::vector<ArgSpec>& specs, const json& args) {
  if (specs.empty()) return std::nullopt;  // commands without arguments ignore the object
  if (!args.is_object()) return "invalid args: expected an object of arguments";
  for (const auto& spec : specs) {
    auto it = args.find(spec.name);
    if (it == args.end()) {
      if (optional_type(spec.type) || spec.type == ArgType::Any) continue;
      return "invalid args `" + spec.name + "`: missing required key " + spec.name;
    }
    if (!matches(spec.type, *it)) {
      return "invalid args `" + spec.name + "`: expected " + type_name(spec.type);
    }
  }
  return std::nullopt;
}

void CommandTable::add(Command command) {
  auto name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

Outcome CommandTable::call(std::string_view name, const json& args) const {
  const Command* c = find(name);
  if (!c) return Outcome::fail(unknown_command_message(name));
  if (auto bad = check_args(c->args, args)) return Outcome::fail(*bad);
  return run_guarded(*c, args);
}

void CommandTable::dispatch(std::string_view name, const json& args, Reply reply) const {
  const Command* c = find(name);
  if (!c) return reply(Outcome::fail(unknown_command_message(name)));
  if (auto bad = check_args(c->args, args)) return reply(Outcome::fail(*bad));
  if (c->mode == Mode::Immediate || !pools_) return reply(run_guarded(*c, args));
  auto job = [c, args, reply = std::move(reply)] { reply(run_guarded(*c, args)); };
  if (c->mode == Mode::Blocking)
    pools_->post_blocking(std::move(job));
  else
    pools_->post(std::move(job));
}

}  // namespace tvx
