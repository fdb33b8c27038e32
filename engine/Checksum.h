#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

/// The CRC-32 of bytes as gzip, zlib and PNG compute it (polynomial 0x04C11DB7,
/// reflected): crc32("123456789") is 0xcbf43926. `crc` is the value of the bytes
/// before these, so that crc32(b, crc32(a)) is the CRC-32 of a then b; 0 to start.
std::uint32_t crc32(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace engine
