#pragma once

namespace tvx::platform {

// Hands memory the allocator keeps free back to the system (after large buffers were
// released, so the process's resident size follows what it really holds).
void return_free_memory();

}  // namespace tvx::platform
