#include "engine/TextInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace engine {

namespace {

// Bytes read at once from a file that is not regular: a small first piece for the
// short text of a pipe, then larger ones.
constexpr std::size_t kFirstPiece = std::size_t(1) << 16;
constexpr std::size_t kPiece = std::size_t(1) << 20;

}  // namespace

std::string readWholeFile(const std::string& path, std::size_t limitMegabytes) {
  const std::size_t limit = limitMegabytes * kBytesPerMegabyte;
  const auto cannotRead = [&](int error) {
    throw FileReadError(path, "cannot read: " + std::string(std::strerror(error)));
  };
  const auto tooLarge = [&] {
    throw FileReadError(path, "larger than " + std::to_string(limitMegabytes) + " MB");
  };

  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) cannotRead(errno);
  const struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat file;
  if (fstat(fd, &file) != 0) cannotRead(errno);
  if (S_ISDIR(file.st_mode)) throw FileReadError(path, "is a directory");
  const bool regular = S_ISREG(file.st_mode);
  if (regular && std::uint64_t(file.st_size) > limit) tooLarge();

  try {
    // The bytes come in pieces, each read to its end (a regular file in one piece of
    // its size, unless it grows), and are put together once: memory is taken only for
    // what came, so that an endless stream reaches the limit in about the time its
    // bytes take to arrive.
    std::vector<std::string> pieces;
    std::size_t total = 0;
    for (bool ended = false; !ended;) {
      const std::size_t size = regular && pieces.empty() ? std::size_t(file.st_size) + 1
                               : pieces.empty()          ? kFirstPiece
                                                         : kPiece;
      std::string& piece = pieces.emplace_back(size, '\0');
      std::size_t filled = 0;
      while (filled < size) {
        const ssize_t got = read(fd, piece.data() + filled, size - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) cannotRead(errno);
        if (got == 0) {
          ended = true;
          break;
        }
        filled += std::size_t(got);
        if (total + filled > limit) tooLarge();
      }
      piece.resize(filled);
      total += filled;
    }
    if (pieces.size() == 1) return std::move(pieces.front());
    std::string text;
    text.reserve(total);
    for (const std::string& piece : pieces) text += piece;
    return text;
  } catch (const std::bad_alloc&) {
    cannotRead(ENOMEM);
  }
  return {};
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
