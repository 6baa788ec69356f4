// The checksum check: the payload's pieces read and checksummed on several threads, joined per block in order.
#include "payload/block_check.h"

#include <cstdlib>

#include "payload/checksum.h"
#include "payload/tail.h"
#include "platform/thread.h"

namespace {

// Each thread's reads: a buffer that stays in the processor's cache and takes a few pages (a buffer of
// CHECK_PIECE bytes spent more on first touching its pages than on the reads it spared).
constexpr int32_t CHECK_STEP = 64 << 10;

struct Piece {
    int32_t block;
    int32_t at;  // from the block's first byte
    int32_t size;
    uint32_t crc;
};

struct Check {
    PayloadBlock* const* blocks;
    Piece* pieces;
    int32_t count;
    OsMonitor* monitor;
    // Under the monitor:
    int32_t next;    // the next piece a thread takes
    int32_t failed;  // the first piece that could not be read; count while none
};

// Takes pieces in order until none is left or one before them failed; false when the buffer could not be had.
bool check_pieces(Check* check) {
    auto* buffer = static_cast<unsigned char*>(malloc(CHECK_STEP));
    if (!buffer) return false;
    for (;;) {
        os_monitor_enter(check->monitor);
        const int32_t k = check->next < check->failed ? check->next++ : -1;
        os_monitor_leave(check->monitor);
        if (k < 0) break;
        Piece& piece = check->pieces[k];
        uint32_t crc = block_checksum_start();
        bool read = true;
        for (int32_t done = 0; read && done < piece.size;) {
            const int32_t step = piece.size - done < CHECK_STEP ? piece.size - done : CHECK_STEP;
            read = read_block_bytes(check->blocks[piece.block], piece.at + done, buffer, step);
            if (read) crc = block_checksum_add(crc, buffer, step);
            done += step;
        }
        piece.crc = crc;
        if (!read) {
            os_monitor_enter(check->monitor);
            if (k < check->failed) check->failed = k;
            os_monitor_leave(check->monitor);
        }
    }
    free(buffer);
    return true;
}

void check_thread(void* context) { check_pieces(static_cast<Check*>(context)); }

// The blocks cut into pieces (caller frees); null when there is no memory for the list.
Piece* cut_pieces(const PayloadTail* tail, int32_t* count, int64_t* bytes) {
    int64_t n = 0;
    *bytes = 0;
    for (int32_t i = 0; i < tail->count; ++i) {
        n += (int64_t(tail_block_size(tail, i)) + CHECK_PIECE - 1) / CHECK_PIECE;
        *bytes += tail_block_size(tail, i);
    }
    auto* pieces = static_cast<Piece*>(malloc(size_t(n > 0 ? n : 1) * sizeof(Piece)));
    if (!pieces) return nullptr;
    int32_t k = 0;
    for (int32_t i = 0; i < tail->count; ++i)
        for (int32_t at = 0; at < tail_block_size(tail, i); at += CHECK_PIECE) {
            const int32_t rest = tail_block_size(tail, i) - at;
            pieces[k++] = Piece{i, at, rest < CHECK_PIECE ? rest : CHECK_PIECE, 0};
        }
    *count = k;
    return pieces;
}

}  // namespace

int32_t first_bad_block_on(int threads, const PayloadTail* tail, PayloadBlock* const* blocks, ReadResult* result) {
    *result = ReadResult::ok;
    Check check{blocks, nullptr, 0, os_monitor_new(), 0, 0};
    int64_t bytes = 0;
    if (check.monitor) check.pieces = cut_pieces(tail, &check.count, &bytes);
    if (!check.pieces) {
        if (check.monitor) os_monitor_free(check.monitor);
        *result = ReadResult::out_of_memory;
        return -1;
    }
    check.failed = check.count;

    const int64_t worth = bytes / CHECK_PIECE;
    int helpers = (threads < CHECK_THREADS_MAX ? threads : CHECK_THREADS_MAX) - 1;
    if (helpers > worth - 1) helpers = int(worth > 0 ? worth - 1 : 0);
    OsThread* started[CHECK_THREADS_MAX] = {};
    for (int t = 0; t < helpers; ++t) started[t] = os_thread_start(check_thread, &check);
    const bool checked = check_pieces(&check);
    for (int t = 0; t < helpers; ++t)
        if (started[t]) os_thread_join(started[t]);

    int32_t bad = -1;
    if (!checked) {
        *result = ReadResult::out_of_memory;
    } else {
        // In directory order, as the pieces were taken: every piece before the failed one was read.
        int32_t k = 0;
        for (int32_t i = 0; i < tail->count && bad < 0; ++i) {
            uint32_t crc = block_checksum_start();
            for (; k < check.count && check.pieces[k].block == i; ++k) {
                if (k >= check.failed) {
                    *result = ReadResult::block_short;
                    bad = i;
                    break;
                }
                crc = block_checksum_join(crc, check.pieces[k].crc, check.pieces[k].size);
            }
            if (bad < 0 && crc != tail_checksum(tail, i)) {
                *result = ReadResult::checksum_mismatch;
                bad = i;
            }
        }
    }
    free(check.pieces);
    os_monitor_free(check.monitor);
    return bad;
}

int32_t first_bad_block(const PayloadTail* tail, PayloadBlock* const* blocks, ReadResult* result) {
    return first_bad_block_on(os_cpu_count(), tail, blocks, result);
}
