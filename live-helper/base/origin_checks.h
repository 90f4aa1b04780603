#pragma once
// Which pages may open the helper's local servers: checked on the Origin header of every
// WebSocket upgrade and of the media endpoint's answers.
#include <optional>
#include <string_view>

#include "net/loopback/loopback_rules.h"

namespace tvx::live {

// Origins a page may connect from: the launcher's app origin, loopback http(s) origins (the
// serve shell, a developer's preview), or none at all (a program that is not a browser).
bool origin_allowed(std::optional<std::string_view> origin);
// An http(s) origin on 127.0.0.1, localhost or [::1], with or without a port.
using loopback::loopback_origin;

}  // namespace tvx::live
