#include "platform/child_process_setup.h"

#include "platform/windows/win.h"

namespace tvx::platform {

// A write to a pipe whose reader is gone already fails with an error on Windows, and the
// launcher's kill-on-close job ends this process when the launcher dies; what is left is to keep
// system error boxes from waiting for a click nobody can give.
void prepare_child_process() { SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX); }

}  // namespace tvx::platform
