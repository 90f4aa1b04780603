#include "platform/memory_trim.h"

#include <malloc.h>

namespace tvx::platform {

// The C runtime's heap gives its free blocks back to the system.
void return_free_memory() { _heapmin(); }

}  // namespace tvx::platform
