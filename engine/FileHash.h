#pragma once

#include <string>
#include <string_view>

namespace engine {

/// SHA-256 of `bytes`, as 64 lower-case hexadecimal digits: what sha256sum prints for a
/// file with these bytes.
std::string sha256Hex(std::string_view bytes);

}  // namespace engine
