#include "platform/memory_trim.h"

#include <malloc.h>

namespace tvx::platform {

void return_free_memory() { malloc_trim(0); }

}  // namespace tvx::platform
