#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace tvx::dev {

// Encodes 8-bit RGB pixels (w*h*3 bytes) as a PNG file.
std::string encode_png(int w, int h, std::string_view rgb);

// A generated picture: a diagonal gradient in colours taken from `seed`, with a few soft
// circles and stripes so every game, banner and gallery picture looks different.
std::string generated_png(std::string_view seed, int w, int h);

}  // namespace tvx::dev
