#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "core/config.h"
#include "core/outcome.h"
#include "host/session/gateway.h"

namespace tvx {

// A one-shot signal: the waiting sign-in ends with CANCELLED when it is fired, or when the
// pending slot drops it for a newer attempt.
class CancelSignal {
 public:
  void fire();
  // `notify` runs (at once if the signal already fired, else on the firing thread) until
  // detach() returns.
  void attach(std::function<void()> notify);
  void detach();

 private:
  std::mutex mutex_;
  bool fired_ = false;
  std::function<void()> notify_;
};

// Discord sign-in through a one-shot loopback listener.
class DiscordSignIn {
 public:
  DiscordSignIn(const Config& config, Gateway& gateway, std::function<void()> raise_window)
      : config_(config), gateway_(gateway), raise_window_(std::move(raise_window)) {}

  Outcome login();
  void cancel();

 private:
  void put_pending(const std::shared_ptr<CancelSignal>& signal);
  void drop_pending(const std::shared_ptr<CancelSignal>& signal);

  const Config& config_;
  Gateway& gateway_;
  std::function<void()> raise_window_;
  std::mutex mutex_;
  std::shared_ptr<CancelSignal> pending_;
};

}  // namespace tvx
