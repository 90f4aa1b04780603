/*
 * Joins machine facts and a secret into one text, hashes it and keeps the result per
 * MachineIdentity.
 */
#include "host/session/machine_id.h"

#include "host/session/crypto.h"

namespace tvx {

std::string machine_id_source(const platform::MachineFacts& f, std::string_view secret) {
  std::string s;
  s += f.machine_guid.value_or("UNKNOWN_MACHINE");
  // Order and separators shape the hash: changing them makes SessionStore::load delete files
  // signed before.
  s += '|';
  s += f.cpu_brand.value_or("UNKNOWN_CPU");
  s += '|';
  s += f.user_name.value_or("UNKNOWN_USER");
  s += '|';
  s += f.platform;
  s += '|';
  s += f.architecture;
  s += '|';
  s += secret;
  return s;
}

std::string compute_machine_id(std::string_view launcher_secret) {
  crypto_ready();
  return sha256_hex(machine_id_source(platform::machine_facts(), launcher_secret));
}

const std::string& MachineIdentity::get() {
  // If the computation throws, the flag stays unset and the next call tries again.
  std::call_once(once_, [this] { value_ = compute_machine_id(secret_); });
  return value_;
}

}  // namespace tvx
