/*
 * Builds the opening of an SVG drawing: its tag, title and full-size background, to which the
 * caller appends the content and the closing tag.
 */
#include "engine/SvgMarkup.h"

#include "engine/NumberText.h"

namespace engine {

std::string svgOpening(double width, double height, const std::string& title, const std::string& background) {
  // Each size is written once and used twice, in its attribute and in the viewBox, so one user
  // unit is one pixel.
  const std::string w = fixed(width, 1), h = fixed(height, 1);
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
         " " + h + "\" font-family=\"sans-serif\">\n<title>" + title + "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"" +
         background + "\"/>\n";
}

}  // namespace engine
