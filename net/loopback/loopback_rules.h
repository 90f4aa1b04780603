#pragma once
// Pure checks every loopback server shares: which Host and Origin headers name this machine,
// and the header of a text message a server sends.
#include <cstddef>
#include <string>
#include <string_view>

namespace tvx::loopback {

// Whether a Host header names this machine's loopback (127.0.0.1, localhost or [::1], with or
// without a port), so a page of another site reaching us through DNS rebinding is refused.
bool loopback_host(std::string_view host);

// An http(s) origin on 127.0.0.1, localhost or [::1], with or without a port.
bool loopback_origin(std::string_view origin);

// Appends the header of one unfragmented, unmasked text message of `size` bytes (what a server
// sends): FIN and the text opcode, then the length in 7, 7+16 or 7+64 bits.
void append_text_frame_header(std::string& out, std::size_t size);

}  // namespace tvx::loopback
