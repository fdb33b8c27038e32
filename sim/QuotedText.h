#pragma once

#include <string>
#include <string_view>

namespace sim {

/// A value as messages show it: in single quotes, cut after 40 bytes (never inside a
/// UTF-8 character) and ended with "..." when longer, so that a long value from the
/// command line or a file keeps a message on one readable line.
std::string quoted(std::string_view text);

}  // namespace sim
