#pragma once

namespace tvx::platform {

// For a program started by the launcher with pipes on its standard streams (tvx-live):
// writing to a pipe whose reader is gone reports an error instead of ending the process, and
// the process is ended when the launcher dies without closing the pipes first.
void prepare_child_process();

}  // namespace tvx::platform
