// Block checksums: zlib's CRC-32 over a block's stored bytes, whole or in pieces.
#include <zlib.h>

#include "payload/checksum.h"

// Null data or a non-positive size gives the empty CRC, the same value block_checksum_start
// returns.
uint32_t block_checksum(const unsigned char* data, int32_t size) {
    uLong crc = crc32(0L, Z_NULL, 0);
    if (data && size > 0) crc = crc32(crc, data, uInt(size));
    return uint32_t(crc);
}

uint32_t block_checksum_start() { return uint32_t(crc32(0L, Z_NULL, 0)); }

uint32_t block_checksum_add(uint32_t crc, const unsigned char* data, int32_t size) {
    return data && size > 0 ? uint32_t(crc32(uLong(crc), data, uInt(size))) : crc;
}

// crc32_combine needs the second piece's length; a second piece of zero length leaves first as it
// is.
uint32_t block_checksum_join(uint32_t first, uint32_t second, int32_t second_size) {
    return second_size > 0 ? uint32_t(crc32_combine(uLong(first), uLong(second), z_off_t(second_size))) : first;
}
