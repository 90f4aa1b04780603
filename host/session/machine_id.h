#pragma once
#include <mutex>
#include <string>
#include <string_view>

#include "platform/machine_facts.h"

namespace tvx {

// The text the identifier hashes: six parts joined by "|", with the placeholders for facts
// the system could not give.
std::string machine_id_source(const platform::MachineFacts& facts,
                              std::string_view launcher_secret);

// SHA-256 (lower-case hex) of machine_id_source for this machine.
std::string compute_machine_id(std::string_view launcher_secret);

// The identifier of this launcher instance: computed on first use, exactly once even when
// several threads ask at the same time, then kept.
class MachineIdentity {
 public:
  explicit MachineIdentity(std::string launcher_secret) : secret_(std::move(launcher_secret)) {}
  const std::string& get();

 private:
  std::once_flag once_;
  std::string secret_;
  std::string value_;
};

}  // namespace tvx
