#pragma once

#include <string>

#include "engine/Comparison.h"

// The pictures of a comparison: an SVG of the score against the wind, one line per
// pilot with its 95 % band, one panel per condition; and a self-contained HTML page
// (inline CSS and SVG, nothing fetched, no script) with the pilots, their hashes,
// the settings, the tables, the plot and the command that makes the page again.

namespace engine {

/// The plot as a whole SVG document.
std::string comparisonSvg(const Comparison& comparison);

/// The HTML page. `command` is the command line that makes it again, as a shell takes it.
std::string comparisonReport(const Comparison& comparison, const std::string& command);

/// Text for HTML or XML: '&', '<', '>', '"' and '\'' as references, control
/// characters and bytes that are not UTF-8 escaped as messages show them.
std::string markupEscaped(const std::string& text);

}  // namespace engine
