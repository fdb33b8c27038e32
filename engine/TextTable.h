#pragma once

#include <string>
#include <vector>

namespace engine {

/// Rows of fields as lines of text, each column as wide as its widest field, two spaces
/// apart, without spaces at the end of a line; every line ends with a newline. Rows may
/// have fewer fields than others. The tables that korvalen-sim prints (scores, pilots
/// compared) are written with it.
std::string alignedColumns(const std::vector<std::vector<std::string>>& rows);

}  // namespace engine
