// The helper's command router against contract/bridge.json ("helper.commands"): a control
// command added or removed without the contract fails here (the live pages are checked against
// the same file by tests/browser/bridge_contract.test.mjs).
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "tests/unit/live-helper/app_fixture.h"

namespace tvx::live {
namespace {

TEST(BridgeContract, HelperRouterMatches) {
  std::ifstream in(std::string(TVX_SOURCE_DIR) + "/contract/bridge.json");
  json contract = json::parse(in, nullptr, false);
  ASSERT_TRUE(contract.is_object()) << "contract/bridge.json is not valid JSON";
  std::set<std::string> listed, pending;
  for (const auto& [name, entry] : contract["helper"]["commands"].items())
    (entry.value("pending", false) ? pending : listed).insert(name);

  test::RunningApp app;
  auto names = app.on_io([&] { return app.app().router().names(); });
  std::set<std::string> actual(names.begin(), names.end());
  for (const auto& name : actual) {
    EXPECT_TRUE(listed.count(name)) << name << " is routed but not in the contract";
    EXPECT_FALSE(pending.count(name)) << name << " is routed: drop its \"pending\" mark";
  }
  for (const auto& name : listed) EXPECT_TRUE(actual.count(name)) << name << " is in the contract but not routed";
}

}  // namespace
}  // namespace tvx::live
