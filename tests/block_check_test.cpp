// The checksum check on several threads: the same first bad block, and the same reason, however many check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "container_writer.h"
#include "payload/block_check.h"
#include "payload/payload.h"
#include "payload/tail.h"
#include "support/test_support.h"

namespace {

constexpr size_t MiB = 1 << 20;
// The payload starts after 100 bytes of 'M', so block 0's first byte is at file offset 100.
constexpr size_t STUB = 100;

// Four blocks of 6.5 MiB in all, so that up to four threads check: one over three pieces and 5 bytes, one of
// exactly a piece, one of 10 bytes, one of two and a half pieces.
const std::vector<size_t> SIZES = {3 * MiB + 5, MiB, 10, 2 * MiB + MiB / 2};

std::vector<uint8_t> installer() {
    std::vector<std::vector<uint8_t>> blocks;
    // Each block is seeded with i + 1, so no two blocks hold the same bytes.
    for (size_t i = 0; i < SIZES.size(); ++i) blocks.push_back(random_bytes(SIZES[i], uint32_t(i + 1)));
    return build_installer(std::vector<uint8_t>(STUB, 'M'), blocks, 1, PAYLOAD_FLAG_CHECKSUMS);
}

// The file offset of byte at of block.
size_t offset_of(int block, size_t at) {
    // Blocks lie one after another behind the stub. For example, offset_of(3, 0) = 100 + (3 MiB +
    // 5) + 1 MiB + 10 = 4 MiB + 115.
    size_t offset = STUB;
    for (int i = 0; i < block; ++i) offset += SIZES[size_t(i)];
    return offset + at;
}

// Flipping bit 0x40 always changes the byte, so the block's checksum no longer matches.
void flip(std::vector<uint8_t>& file, int block, size_t at) { file[offset_of(block, at)] ^= 0x40; }

struct Damage {
    const char* what;
    void (*apply)(std::vector<uint8_t>& file);
    int32_t block;  // the block reported, -1 for none
    ReadResult result;
};

// A piece is 1 MiB here. With two blocks damaged, block 1 must be reported even though block 3 was
// damaged first and a thread may find it first.
const Damage DAMAGE[] = {
    {"none", [](std::vector<uint8_t>&) {}, -1, ReadResult::ok},
    {"first byte", [](std::vector<uint8_t>& f) { flip(f, 0, 0); }, 0, ReadResult::checksum_mismatch},
    {"first byte of a later piece", [](std::vector<uint8_t>& f) { flip(f, 0, MiB); }, 0,
     ReadResult::checksum_mismatch},
    {"last byte of a piece", [](std::vector<uint8_t>& f) { flip(f, 0, 2 * MiB - 1); }, 0,
     ReadResult::checksum_mismatch},
    {"in the 5 bytes past the last whole piece", [](std::vector<uint8_t>& f) { flip(f, 0, 3 * MiB + 4); }, 0,
     ReadResult::checksum_mismatch},
    {"a block of exactly one piece", [](std::vector<uint8_t>& f) { flip(f, 1, MiB - 1); }, 1,
     ReadResult::checksum_mismatch},
    {"a block of 10 bytes", [](std::vector<uint8_t>& f) { flip(f, 2, 9); }, 2, ReadResult::checksum_mismatch},
    {"the last block's last byte", [](std::vector<uint8_t>& f) { flip(f, 3, 2 * MiB + MiB / 2 - 1); }, 3,
     ReadResult::checksum_mismatch},
    {"two blocks: the earlier one", [](std::vector<uint8_t>& f) { flip(f, 3, 0), flip(f, 1, 7); }, 1,
     ReadResult::checksum_mismatch},
    // Every byte still there, in another order: pieces joined out of order would pass it.
    {"a block's first two pieces swapped",
     [](std::vector<uint8_t>& f) {
         // This exchanges block 0's first MiB with its second MiB. The block's size and its
         // multiset of bytes stay the same.
         std::swap_ranges(f.begin() + long(offset_of(0, 0)), f.begin() + long(offset_of(0, MiB)),
                          f.begin() + long(offset_of(0, MiB)));
     },
     0, ReadResult::checksum_mismatch},
};

struct InMemory {
    PayloadTail tail;
    std::vector<PayloadBlock> blocks;
    // These pointers are the array form that first_bad_block_on takes.
    std::vector<PayloadBlock*> pointers;
};

// The tail read from the file, and blocks pointing at the file's bytes.
bool in_memory(const ScratchDir& dir, std::vector<uint8_t>& file, InMemory* out) {
    const std::string path = dir / "setup.exe";
    if (!write_file_bytes(path, file)) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> stream(fopen(path.c_str(), "rb"), fclose);
    if (!stream || find_payload_tail(stream.get(), &out->tail) != ReadResult::ok) return false;
    size_t offset = STUB;
    for (size_t size : SIZES) {
        // The blocks point into file's own bytes, so file must outlive the InMemory. Both live in
        // the same loop iteration.
        out->blocks.push_back(PayloadBlock{file.data() + offset, int32_t(size)});
        offset += size;
    }
    // The pointers are taken only after blocks has stopped growing, because push_back may move the
    // elements.
    for (PayloadBlock& b : out->blocks) out->pointers.push_back(&b);
    return true;
}

}  // namespace

TEST(BlockCheck, TheFirstBadBlockWhateverTheThreads) {
    ScratchDir dir;
    const std::vector<uint8_t> good = installer();
    for (const Damage& d : DAMAGE) {
        std::vector<uint8_t> file = good;
        d.apply(file);
        InMemory m;
        ASSERT_TRUE(in_memory(dir, file, &m)) << d.what;
        // Sixteen threads is more than the four blocks, so some threads have nothing to check.
        for (int threads : {1, 2, 3, 4, 16}) {
            SCOPED_TRACE(std::string(d.what) + ", threads " + std::to_string(threads));
            // out_of_memory is expected by no case, so a call that leaves result unset fails the
            // check.
            ReadResult result = ReadResult::out_of_memory;
            const int32_t bad = first_bad_block_on(threads, &m.tail, m.pointers.data(), &result);
            EXPECT_EQ(bad, d.block);
            EXPECT_EQ(int(result), int(d.result));
        }
    }
}

TEST(BlockCheck, AReadThatFailsNamesItsBlockUnlessAnEarlierOneDiffers) {
    ScratchDir dir;
    const std::vector<uint8_t> good = installer();
    struct Case {
        const char* what;
        size_t bad_from, bad_to;  // file offsets whose reads fail
        int flipped_block;        // -1: none
        int32_t block;
        ReadResult result;
    } cases[] = {
        {"in block 0's last piece", offset_of(0, 3 * MiB), offset_of(0, 3 * MiB + 1), -1, 0, ReadResult::block_short},
        {"in block 1", offset_of(1, 100), offset_of(1, 200), -1, 1, ReadResult::block_short},
        {"in block 3, block 2 differs", offset_of(3, MiB + 1), offset_of(3, MiB + 2), 2, 2,
         ReadResult::checksum_mismatch},
        {"in block 1, block 3 differs", offset_of(1, 0), offset_of(1, 1), 3, 1, ReadResult::block_short},
        {"in block 3's last byte", offset_of(3, 2 * MiB + MiB / 2 - 1), offset_of(3, 2 * MiB + MiB / 2), -1, 3,
         ReadResult::block_short},
    };
    // The earliest bad block wins whatever its kind. A failed read in block 3 gives way to block
    // 2's mismatch, while a failed read in block 1 is reported before block 3's mismatch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = good;
        // Flipping byte 3 of the block leaves its size alone but breaks its checksum.
        if (c.flipped_block >= 0) file[offset_of(c.flipped_block, 3)] ^= 0x01;
        FILE* stream = open_with_bad_bytes(file, int64_t(c.bad_from), int64_t(c.bad_to));
        // open_with_bad_bytes returns null where the platform cannot make bytes fail to read, and
        // the test is skipped.
        if (!stream) GTEST_SKIP() << "no streams with unreadable bytes here";
        std::unique_ptr<FILE, int (*)(FILE*)> closing(stream, fclose);
        int32_t count = 0;
        uint32_t total = 0;
        int flags = 0;
        ReadStatus why{ReadResult::ok, -1};
        // A failed read returns no blocks, and why carries the reason and the block.
        EXPECT_EQ(read_payload_stream(stream, &count, &total, &flags, &why), nullptr);
        EXPECT_EQ(int(why.result), int(c.result));
        EXPECT_EQ(why.block, c.block);
    }
}
