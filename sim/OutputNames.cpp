/*
 * Opens and compares the program's output files, treating the standard-output name as the
 * process's stdout rather than a path, so checks on options can tell when two outputs, or an
 * output and an input, are one file.
 */
#include "sim/OutputNames.h"

#include <unistd.h>

namespace sim {

std::unique_ptr<engine::AtomicFile> openOutput(const std::string& path) {
  if (path == kStandardOutputName)
    return std::make_unique<engine::AtomicFile>(STDOUT_FILENO, "standard output");
  return std::make_unique<engine::AtomicFile>(path);
}

bool sameOutputFile(const std::string& a, const std::string& b) {
  // Equal names match without touching the file system.
  if (a == b) return true;
  // Standard output is the file it was opened on (redirected to the other output's
  // file, say).
  if (a == kStandardOutputName) return engine::streamIsFile(STDOUT_FILENO, b);
  if (b == kStandardOutputName) return engine::streamIsFile(STDOUT_FILENO, a);
  return engine::sameOutputFile(a, b);
}

bool replacesInput(const std::string& output, const std::string& input) {
  // Standard output replaces the input only when stdout is already that input's file.
  if (output == kStandardOutputName) return engine::streamIsFile(STDOUT_FILENO, input);
  return engine::replacesInput(output, input);
}

bool writeAll(std::FILE* stream, const std::string& text) {
  // True only if every byte is written and the flush succeeds; a short write returns false.
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}

}  // namespace sim
