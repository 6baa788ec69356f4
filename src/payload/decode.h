// Block decoding: one block as stored (9-byte header + raw LZMA stream, or the stream itself) into its unpacked bytes.
#pragma once
#include <cstdint>

#include "payload/format.h"
#include "payload/payload.h"
#include "payload/progress.h"

// Output and input of one decoder step, so progress shows at least once per MiB.
constexpr uint32_t DECODE_STEP = 1048576;

// The bytes of the window a block of stored_size bytes (header included) is read from the installer through: a
// step's, or the bytes after its header when fewer (at least 1), so that a small block takes no more than itself.
constexpr uint32_t read_window_size(int64_t stored_size) {
    return stored_size - BLOCK_HEADER_SIZE >= int64_t(DECODE_STEP) ? DECODE_STEP
           : stored_size - BLOCK_HEADER_SIZE > 1                   ? uint32_t(stored_size - BLOCK_HEADER_SIZE)
                                                                   : 1;
}

// Decodes a block of size bytes into a new malloc'd buffer of U bytes (caller frees). An LZMA block is decoded
// with that buffer as the decoder's dictionary (no window beside it); a block whose properties byte is
// BLOCK_PROPS_STORED is copied. Both go in steps of at most DECODE_STEP bytes of output and input, and advance
// progress (may be null) by twice the bytes written in each step.
// Null when the block is shorter than its header, U is 2 GiB or more, memory runs out, the properties are
// rejected, a step makes no progress before U bytes (the stream ends early), the decoder reports corrupt data
// (a distance beyond what has been decoded, say) before U bytes, or a stored body is shorter than U.
// An end marker before U bytes ends decoding early; the rest is zero-filled.
unsigned char* decode_block(const unsigned char* block, int32_t size, const ProgressSink* progress);

// Follows a decode as it goes: after each step the first ready bytes of the output are final (the rest of an
// early-ended block is zero-filled before the last call). Returning false stops the decode, which then fails.
struct DecodeWatch {
    void* context;
    bool (*step)(void* context, uint32_t ready);
};

// decode_block into out, the caller's buffer of U bytes, with watch (may be null) called after each step, for a
// block in memory or where it lies in the installer (payload.h): then its bytes are read in steps of at most
// DECODE_STEP into in, the caller's buffer of read_window_size(block->size) bytes or more (unused, and may be null,
// for a block in memory), and the same bytes go into each step either way, so a block decodes to the same steps
// wherever it lies.
// True when the block decoded; on false what out holds is not the block, but the bytes a watch was last told were
// ready are final. False also when the block's bytes cannot be read, or, for a block read from the installer whose
// CRC-32 read_payload checked (PayloadBlock::checked), when the bytes it read, every byte of the block, do not have
// that CRC-32 (the file changed after the check): then its last bytes are never said to be ready.
bool decode_block_into(const PayloadBlock* block, unsigned char* out, unsigned char* in, const ProgressSink* progress,
                       const DecodeWatch* watch);

// decode_block_into for a block whose header read (payload.h) has read into header (BLOCK_HEADER_SIZE bytes):
// the rest of its bytes are read through it.
bool decode_block_from(BlockRead* read, const unsigned char* header, unsigned char* out, unsigned char* in,
                       const ProgressSink* progress, const DecodeWatch* watch);
