#pragma once
#include <optional>
#include <string>

namespace tvx::platform {

// The processor's brand string from cpuid, trimmed; empty when the processor has no brand
// leaves, nothing when it cannot be asked (not an x86 processor).
std::optional<std::string> cpu_brand_string();

}  // namespace tvx::platform
