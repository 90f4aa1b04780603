// The host's command table against contract/bridge.json, the one list of what the pages may
// call. A command added, removed or changed in its arguments or mode without the contract
// fails here; the pages and the mock are checked against the same file by
// tests/browser/bridge_contract.test.mjs.
//
// TVX_CONTRACT_DUMP=<file> writes the table as the contract's "host.commands" would list it,
// for a starting point when a family is added.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host/commands.h"
#include "host/core/host_context.h"
#include "tests/support/temp_dir.h"

namespace tvx {
namespace {

const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Text: return "text";
    case ArgType::TextOrNull: return "text?";
    case ArgType::Boolean: return "boolean";
    case ArgType::Number: return "number";
    case ArgType::Object: return "object";
    case ArgType::ObjectOrNull: return "object?";
    case ArgType::Array: return "array";
    case ArgType::Any: return "any";
  }
  return "?";
}

const char* mode_name(Mode m) {
  switch (m) {
    case Mode::Immediate: return "immediate";
    case Mode::Async: return "async";
    case Mode::Blocking: return "blocking";
  }
  return "?";
}

json load_contract() {
  std::ifstream in(std::string(TVX_SOURCE_DIR) + "/contract/bridge.json");
  return json::parse(in, nullptr, false);
}

TEST(BridgeContract, HostCommandTableMatches) {
  HostContext host{Config{}};
  register_all_commands(host);

  json actual = json::object();
  for (const auto& name : host.commands.names()) {
    const Command* c = host.commands.find(name);
    json args = json::object();
    for (const auto& a : c->args) args[a.name] = type_name(a.type);
    actual[name] = {{"mode", mode_name(c->mode)}, {"args", args}};
  }
  if (const char* dump = std::getenv("TVX_CONTRACT_DUMP")) std::ofstream(dump) << actual.dump(2);

  json contract = load_contract();
  ASSERT_TRUE(contract.is_object()) << "contract/bridge.json is not valid JSON";
  const json& listed = contract["host"]["commands"];
  ASSERT_TRUE(listed.is_object());
  for (const auto& [name, entry] : actual.items()) {
    ASSERT_TRUE(listed.contains(name)) << name << " is in the command table but not in the contract";
    EXPECT_EQ(listed[name].value("mode", ""), entry["mode"].get<std::string>()) << name;
    json args = listed[name].value("args", json::object());
    // Same members, same types; the contract's order is the table's.
    EXPECT_EQ(args.dump(), entry["args"].dump()) << name;
    EXPECT_TRUE(listed[name].contains("result")) << name << " has no result in the contract";
  }
  for (const auto& [name, entry] : listed.items())
    EXPECT_TRUE(actual.contains(name)) << name << " is in the contract but no command has that name";
}

}  // namespace
}  // namespace tvx
