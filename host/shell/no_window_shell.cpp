// The Windows build has no window yet: without --serve, torvex.exe says how to start it.
#include <iostream>

#include "host/shell/shell.h"

namespace tvx {

int run_gtk_shell(HostContext&, const std::vector<std::string>&) {
  std::cerr << "TORVEX: this build has no window yet; start it with --serve to open the pages "
               "in a browser.\n";
  return 2;
}

}  // namespace tvx
