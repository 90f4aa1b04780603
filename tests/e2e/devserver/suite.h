#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "tests/e2e/devserver/client.h"

namespace tvx::test {

// One real server for the whole suite (start-up creates keys and certificates once).
class DevserverSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!server_) {
      server_ = std::make_unique<DevServer>();
      api_ = std::make_unique<Api>(*server_);
    }
  }
  static const Api& api() { return *api_; }
  static DevServer& server() { return *server_; }
  static std::string admin_ok(const std::vector<std::string>& args) {
    std::string out;
    int rc = server_->admin(args, &out);
    EXPECT_EQ(rc, 0) << out;
    return out;
  }

 private:
  static inline std::unique_ptr<DevServer> server_;
  static inline std::unique_ptr<Api> api_;
};

}  // namespace tvx::test
