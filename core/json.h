#pragma once
#include <nlohmann/json.hpp>

namespace tvx {
// Objects keep their keys in the order they were built or received: results whose key order
// is fixed reach the pages in that order, and server answers pass through as they came.
using json = nlohmann::ordered_json;
using ordered_json = nlohmann::ordered_json;
}  // namespace tvx
