/*
 * Checks how declared argument types are enforced, how a handler's result, its exception or an
 * unknown name becomes an Outcome, and how the app commands read state held by the host. Dispatch
 * replies through a callback, so those tests block in a helper until the reply arrives. The app
 * commands use call instead, which returns the Outcome directly.
 */
#include "core/command_table.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "host/core/host_context.h"
#include "host/startup/app_commands.h"

namespace tvx {
namespace {

Outcome dispatch_and_wait(const CommandTable& table, const std::string& name, const json& args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<Outcome> got;
  table.dispatch(name, args, [&](Outcome o) {
    // Notifying with m held keeps cv alive: the waiter cannot return and destroy it until this
    // lock is released.
    std::lock_guard lock(m);
    got = std::move(o);
    cv.notify_all();
  });
  // Locked only after dispatch returns, so a reply given on this same thread cannot deadlock on m.
  // The predicate covers a reply that came before the wait.
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return got.has_value(); });
  return *got;
}

TEST(CommandTable, ArgumentChecks) {
  const std::vector<ArgSpec> specs = {{"path", ArgType::Text},
                                      {"exe", ArgType::TextOrNull},
                                      {"on", ArgType::Boolean},
                                      {"items", ArgType::Array},
                                      {"extra", ArgType::ObjectOrNull},
                                      {"body", ArgType::Any}};
  struct Case {
    json args;
    bool ok;
  };
  const Case cases[] = {
      {{{"path", "/x"}, {"on", true}, {"items", json::array()}}, true},
      {{{"path", "/x"}, {"exe", nullptr}, {"on", false}, {"items", json::array({1})}, {"extra", nullptr}}, true},
      {{{"path", "/x"}, {"exe", "a"}, {"on", true}, {"items", json::array()}, {"extra", {{"k", 1}}}}, true},
      {{{"on", true}, {"items", json::array()}}, false},                       // missing path
      {{{"path", 5}, {"on", true}, {"items", json::array()}}, false},          // wrong type
      {{{"path", "/x"}, {"on", "yes"}, {"items", json::array()}}, false},      // bool as text
      {{{"path", "/x"}, {"on", true}, {"items", json::object()}}, false},      // object for array
      {{{"path", "/x"}, {"exe", 3}, {"on", true}, {"items", json::array()}}, false},
      {json::array(), false},
      {nullptr, false},
  };
  // check_args returns a value only for a complaint, hence the negation. No row supplies "body",
  // so the accepted rows also show that an Any argument may be absent.
  for (const auto& c : cases) EXPECT_EQ(!check_args(specs, c.args).has_value(), c.ok) << c.args;
  EXPECT_FALSE(check_args({}, nullptr).has_value()) << "commands without arguments ignore them";
}

TEST(CommandTable, DispatchResolvesRejectsAndNeverThrows) {
  // Declared before the table that receives its address, so it is destroyed after it.
  TaskPools pools(2, 1);
  CommandTable table(&pools);
  table.add({"echo", {{"v", ArgType::Any}}, Mode::Async, [](const json& a) {
               return Outcome::ok(a.at("v"));
             }});
  table.add({"boom", {}, Mode::Blocking, [](const json&) -> Outcome {
               throw std::runtime_error("disk on fire");
             }});
  table.add({"deny", {}, Mode::Immediate, [](const json&) {
               return Outcome::fail("ลิงก์นี้เปิดไม่ได้");
             }});

  auto echo = dispatch_and_wait(table, "echo", {{"v", {1, 2}}});
  ASSERT_TRUE(echo.is_ok());
  EXPECT_EQ(echo.value(), json({1, 2}));

  auto boom = dispatch_and_wait(table, "boom", json::object());
  EXPECT_FALSE(boom.is_ok());
  EXPECT_NE(boom.error().find("disk on fire"), std::string::npos);

  EXPECT_EQ(dispatch_and_wait(table, "deny", json::object()).error(), "ลิงก์นี้เปิดไม่ได้");
  // Names are case-sensitive: "Echo" is unknown although "echo" is registered.
  EXPECT_EQ(dispatch_and_wait(table, "Echo", {{"v", 1}}).error(), unknown_command_message("Echo"));
  // Without "v" the handler's a.at would throw; the caller must still get a failed Outcome.
  EXPECT_FALSE(dispatch_and_wait(table, "echo", json::object()).is_ok());
}

TEST(AppCommands, VersionAndDeepLinkSlot) {
  HostContext host{Config{}};
  register_app_commands(host);
  EXPECT_EQ(host.commands.call("app_version", nullptr).value(), "1.1.0");
  EXPECT_EQ(host.commands.call("started_by_autostart", nullptr).value(), false);
  EXPECT_TRUE(host.commands.call("deep_link_take", nullptr).value().is_null());
  // The slot holds one link and taking it empties it, so the second take gives null.
  host.deep_link.put({{"action", "open"}, {"game", "old"}});
  host.deep_link.put({{"action", "open"}, {"game", "new"}});  // replaces the untaken one
  EXPECT_EQ(host.commands.call("deep_link_take", nullptr).value()["game"], "new");
  EXPECT_TRUE(host.commands.call("deep_link_take", nullptr).value().is_null());
}

}  // namespace
}  // namespace tvx
