#include "platform/standard_streams.h"

namespace tvx::platform {

// A Linux program always has the streams its starter gave it.
void use_parent_console() {}

}  // namespace tvx::platform
