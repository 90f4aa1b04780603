#include <stdexcept>

#include "host/shell/shell.h"

namespace tvx {
int run_serve_shell(HostContext&, const std::string&, const std::vector<std::string>&) {
  throw std::runtime_error("the serve shell is not built yet");
}
}  // namespace tvx
