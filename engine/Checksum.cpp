#include "engine/Checksum.h"

#include <zlib.h>

namespace engine {

// zlib's CRC-32, the one gzip writes, continued from `crc` as zlib itself continues it.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc) {
  // zlib answers 0 for a null buffer whatever the CRC before it, and an empty view may
  // have no data pointer: no bytes leave the CRC as it was.
  if (bytes.empty()) return crc;
  return static_cast<std::uint32_t>(
      ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace engine
