#pragma once

#include <string>

namespace engine {

/// The first line of an SVG file of its own (not of one inside a page).
inline constexpr const char* kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

/// The opening of a drawing `width` x `height` px (written to a tenth of a pixel), its
/// user units the pixels, in a sans-serif font: the <svg> tag, its <title> (`title`,
/// markup already escaped) and a background of colour `background` over all of it. The
/// caller appends the drawing and "</svg>\n".
std::string svgOpening(double width, double height, const std::string& title, const std::string& background);

}  // namespace engine
