/*
 * Makes broken pipes plain write errors and requests SIGTERM when the parent ends.
 */
#include "platform/child_process_setup.h"

#include <signal.h>
#include <sys/prctl.h>

namespace tvx::platform {

void prepare_child_process() {
  ::signal(SIGPIPE, SIG_IGN);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
}

}  // namespace tvx::platform
