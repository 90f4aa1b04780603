#pragma once

namespace tvx::platform {

// Names the calling thread for debuggers and process listings (at most 15 characters shown).
void name_this_thread(const char* name);

}  // namespace tvx::platform
