/*
 * Refuses to start the window shell: the call throws at once.
 */
#include <stdexcept>

#include "host/shell/shell.h"

namespace tvx {
int run_gtk_shell(HostContext&, const std::vector<std::string>&) {
  throw std::runtime_error("the window shell is not built yet");
}
}  // namespace tvx
