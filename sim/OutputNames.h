#pragma once

// The names of korvalen-sim's outputs: a file's name, or "-" for standard output. The
// files themselves are the engine's AtomicFile, written whole or not at all.

#include <cstdio>
#include <memory>
#include <string>

#include "engine/AtomicFile.h"

namespace sim {

/// The name that stands for standard output instead of a file.
inline constexpr const char* kStandardOutputName = "-";

/// The output of that name: a file written whole or not at all, or standard output,
/// written as the bytes come. Throws FileError as the AtomicFile does.
std::unique_ptr<engine::AtomicFile> openOutput(const std::string& path);

/// Whether two output names reach the same file (engine::sameOutputFile); "-" is the
/// file that standard output writes to, if it is one.
bool sameOutputFile(const std::string& a, const std::string& b);

/// Whether writing `output` would replace the existing file `input` that the run
/// reads (engine::replacesInput); "-" as the output is the file that standard output
/// writes to, if it is one; `input` is always a name.
bool replacesInput(const std::string& output, const std::string& input);

/// Writes all of `text` to `stream` and flushes it; false if it could not (a full
/// disk, a closed pipe), so that a lost output never looks like success.
bool writeAll(std::FILE* stream, const std::string& text);

}  // namespace sim
