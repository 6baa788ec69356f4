// The checksum check of blocks where they lie in the installer, shared among the processors.
#pragma once
#include <cstdint>

#include "payload/payload.h"

struct PayloadTail;  // payload/tail.h

// The payload is checked in pieces of at most CHECK_PIECE bytes, none across a block's end, each given its own
// CRC-32 and joined per block after, so that every thread has a share whatever the blocks' sizes. A thread is
// started for each CHECK_PIECE of payload (about half a millisecond of checking), not for less.
constexpr int32_t CHECK_PIECE = 1 << 20;
// At most this many threads check: the reads of one file take turns, and beyond a few threads they would wait
// on each other more than they check.
constexpr int CHECK_THREADS_MAX = 4;

// Reads every block of the tail (given where they lie, or in memory) once, through a small buffer per thread, on
// the calling thread and up to CHECK_THREADS_MAX - 1 more (no more than the processors the process may use),
// and compares each block's CRC-32 with the checksum table, which must be there. Returns the first block in
// directory order that cannot be read whole (*result ReadResult::block_short) or whose CRC-32 differs from the
// table (ReadResult::checksum_mismatch), the same block whatever the threads' timing: no piece after a failed
// read is read, every piece before it is. -1 with ReadResult::ok when every block matches; -1 with
// ReadResult::out_of_memory when the calling thread has no memory for its buffer or the pieces' list (a thread
// that cannot be started or given a buffer leaves its share to the others). Every thread has returned by then.
int32_t first_bad_block(const PayloadTail* tail, PayloadBlock* const* blocks, ReadResult* result);

// first_bad_block on at most threads threads (at least 1: the calling thread), however many processors there are.
int32_t first_bad_block_on(int threads, const PayloadTail* tail, PayloadBlock* const* blocks, ReadResult* result);
