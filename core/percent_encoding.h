#pragma once
// Percent-encoding of a URL's query values and path pieces: everything but the unreserved
// characters (letters, digits, "-", "_", ".", "~") becomes %XX. Shared by the launcher, the
// live helper and the devserver.
#include <string>
#include <string_view>

namespace tvx {

// `also_keep` lists further characters left as they are (e.g. "/" for a path).
std::string percent_encode(std::string_view text, std::string_view also_keep = {});

}  // namespace tvx
