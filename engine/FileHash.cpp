#include "engine/FileHash.h"

#include <nettle/sha2.h>

#include <array>
#include <cstdint>

namespace engine {

// Nettle's SHA-256: the library keeps no state of its own and reads no configuration,
// so a hash is a plain function of the bytes, on any thread.
std::string sha256Hex(std::string_view bytes) {
  sha256_ctx context;
  sha256_init(&context);
  // An empty view may have no data pointer at all; it adds nothing to the hash.
  if (!bytes.empty())
    sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::array<std::uint8_t, SHA256_DIGEST_SIZE> digest;
  sha256_digest(&context, digest.size(), digest.data());

  // Two lower-case hexadecimal digits per byte, as sha256sum prints them.
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * digest.size());
  for (const std::uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

}  // namespace engine
