#include "engine/TextInput.h"

#include <fstream>
#include <sstream>

namespace engine {

std::optional<std::string> readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream whole;
  whole << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(whole).str();
}

std::vector<std::string_view> splitFields(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    fields.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return fields;
    start = at + separator.size();
  }
}

std::vector<std::string_view> splitWords(std::string_view line) {
  std::vector<std::string_view> words;
  for (const std::string_view field : splitFields(line, " "))
    if (!field.empty()) words.push_back(field);
  return words;
}

}  // namespace engine
