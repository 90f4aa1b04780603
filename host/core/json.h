#pragma once
#include <nlohmann/json.hpp>

namespace tvx {
using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;
}  // namespace tvx
