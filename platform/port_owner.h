#pragma once
// Which program listens on a local TCP port, where the system tells (another user's process,
// or a system without the facility, leaves it unknown).
#include <cstdint>
#include <optional>
#include <string>

namespace tvx::platform {

struct PortOwner {
  int pid = 0;
  std::string name;  // the program's name as the system shows it ("node", "KX-Forge")
};

std::optional<PortOwner> tcp_port_owner(uint16_t port);

}  // namespace tvx::platform
