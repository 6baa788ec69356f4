// list and verify: the printed layout and records, and the damage verify finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <zlib.h>

#include "container_writer.h"
#include "exit_codes.h"
#include "payload/format.h"
#include "product/reader_mark.h"
#include "support/test_support.h"
#include "tree_fixture.h"

#ifdef MKINSTALLER_EXE
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Packs behind a stub of the given reader revision: today's (with the manifest), or one that reads stored blocks
// but no manifest, which puts block 0 right after the stub's 512 bytes.
std::string pack(const ScratchDir& scratch, const Tree& tree, std::vector<std::string> options = {},
                 int revision = PAYLOAD_READER_MANIFEST) {
    // The tree goes under src in the scratch folder, and the installer is always written to
    // setup.exe beside it, so two calls with one scratch folder both return the same path.
    write_tree(scratch / "src", tree);
    const std::string out = scratch / "setup.exe";
    std::vector<std::string> args = {"pack",  "--stub", make_stub(fs::path(scratch.path()), revision),
                                     "--out", out,      ALLOW_MISSING_PROGRAMS};
    // Extra options go after the fixed arguments and before the source folder, which stays the
    // last argument.
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(scratch / "src");
    CliRun run = run_cli(args);
    // EXPECT rather than ASSERT: a failed pack is recorded with its stderr, and the path is still
    // returned.
    EXPECT_EQ(run.status, MKI_OK) << run.err;
    return out;
}

// An installer around hand-made record streams, each encoded by the real encoder.
std::string installer_of(const ScratchDir& scratch, const std::vector<std::vector<uint8_t>>& streams,
                         int64_t total_delta = 0) {
    std::vector<std::vector<uint8_t>> blocks;
    // The total starts at total_delta so that a test can make the trailer disagree with the
    // streams. For example, one stream of N bytes with delta 1 records N + 1.
    int64_t total = total_delta;
    for (const auto& s : streams) {
        // Each stream is encoded on its own, giving one block per stream in the given order.
        blocks.push_back(encode(s));
        total += int64_t(s.size());
    }
    const std::string out = scratch / "hand.exe";
    // The total is cut to 32 bits. With flags 0, no block's CRC-32 is checked, so verify judges
    // these installers only by decoding and by their records.
    EXPECT_TRUE(write_file_bytes(out, build_installer(stub_bytes(), blocks, uint32_t(total), 0)));
    return out;
}

std::string crc_hex(const std::vector<uint8_t>& bytes) {
    // Eight hex digits and the terminating NUL fit easily in 16 bytes.
    char hex[16];
    // zlib's crc32, seeded with 0, runs over the whole vector and is printed as eight upper-case
    // hex digits with leading zeros, the form list prints.
    snprintf(hex, sizeof hex, "%08X", unsigned(crc32(0, bytes.data(), uInt(bytes.size()))));
    return hex;
}

// verify of the installer at path accepts it (reason empty) or refuses it as damaged with exactly that reason.
void expect_verify(const std::string& path, const std::string& reason, const char* what) {
    CliRun run = run_cli({"verify", path});
    // An empty reason means verify must accept. Otherwise the whole of stderr must be exactly that
    // one line, so a reason that is only part of the message fails here.
    if (reason.empty()) {
        EXPECT_EQ(run.status, MKI_OK) << what << ": " << run.err;
    } else {
        EXPECT_EQ(run.status, MKI_DAMAGED) << what;
        EXPECT_EQ(run.err, "mkinstaller: " + path + ": " + reason + "\n") << what;
    }
}

}  // namespace

TEST(List, PrintsDirectoryTrailerAndEveryRecord) {
    ScratchDir scratch;
    // Block 0 is too small for LZMA to shrink and is stored; block 1 shrinks.
    std::string menu_text;
    // Twenty copies of an 8-byte line give the 160 bytes the manifest records, repetitive enough
    // for LZMA to shrink.
    for (int i = 0; i < 20; ++i) menu_text += "1,rice\r\n";
    const std::string path = pack(scratch, {{"a.txt", "alpha"}, {u8"菜单/b.csv", menu_text}});
    const Payload payload = read_installer(path);
    ASSERT_EQ(payload.stored.size(), 2u);
    const std::vector<uint8_t> file = read_file(path);
    // Two size entries and, as pack writes by default, two CRC-32 values.
    const size_t dir_offset = file.size() - 9 - 12 - 8 - 4 * 2 - 4 * 2;
    // Names show as UTF-8 on every system, whatever its code page.
    const std::string menu = u8"菜单";
    // The 9-byte block header plus the 19-byte record stream of \a.txt, kept as is because LZMA
    // could not shrink it.
    EXPECT_EQ(payload.stored[0].size(), 9u + 19u) << "header and the stream of block 0";
    // The manifest right after the stub: \a.txt (5 bytes), the directory \菜单, \菜单\b.csv (160 bytes), the end.
    const std::vector<uint8_t> manifest = {
        2,    0, 6, '\\', 'a',  '.',  't',  'x',  't',  0,    0,   0,   5,   1,   0,   5, '\\', 0xB2, 0xCB, 0xB5,
        0xA5, 2, 0, 11,   '\\', 0xB2, 0xCB, 0xB5, 0xA5, '\\', 'b', '.', 'c', 's', 'v', 0, 0,    0,    160,  10};
    // The manifest must fill exactly bytes 512 to 552, which puts block 0 at 552 in the expected
    // listing.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 512, file.begin() + 552), manifest);
    auto block_line = [&](size_t i, const std::string& properties) {
        // Block 1 follows block 0 directly, so its offset is 552 plus block 0's stored size; this
        // formula holds only for two blocks.
        const size_t at = 552 + (i == 0 ? 0 : payload.stored[0].size());
        return "  block " + std::to_string(i) + " at " + std::to_string(at) + ": stored " +
               std::to_string(payload.stored[i].size()) + ", unpacked " + std::to_string(payload.streams[i].size()) +
               ", properties " + properties + ", crc32 " + crc_hex(payload.stored[i]) + "\n";
    };
    // The whole of stdout is compared, so every line, its order and its spacing count. The
    // checksum table is expected 16 bytes past the directory's start.
    const std::string expected =
        "manifest at 512: 40 bytes, crc32 " + crc_hex(manifest) + "\n" + "directory at " + std::to_string(dir_offset) +
        ": first block at 552, 2 blocks\n" + block_line(0, "255 (stored), dictionary 0") +
        block_line(1, "93 (lc 3 lp 0 pb 2), dictionary 4096") + "checksums: a CRC-32 for each block at " +
        std::to_string(dir_offset + 16) + "\n" + "trailer: directory at " + std::to_string(dir_offset) +
        ", total unpacked " + std::to_string(payload.total) + ", flags 192\n" +
        "block 0:\n"
        "  file            5  \\a.txt\n"
        "  end\n"
        "block 1:\n"
        "  dir                \\" +
        menu +
        "\n"
        "  file          160  \\" +
        menu +
        "\\b.csv\n"
        "  end\n"
        "program image: PE32, 1 sections, 512 bytes; PE checksum 0000D7B2, the whole file's\n" +
        path + ": ok: 2 blocks, 1 directories, 2 files, " + std::to_string(payload.total) +
        " bytes unpacked, flags 192\n";
    CliRun run = run_cli({"list", path});
    EXPECT_EQ(run.status, MKI_OK) << run.err;
    EXPECT_EQ(run.out, expected);
}

TEST(Verify, FindsDamageThatBreaksDecodingOrRecords) {
    // Without the checksum table, as installers made before it: only decoding and the records show damage.
    ScratchDir scratch;
    // Revision STORED with --no-checksums writes neither a manifest nor a checksum table, so block
    // 0 starts right after the 512-byte stub.
    const std::string good = pack(scratch, {{"a.exe", "program"}, {"data/menu/m.csv", "1,rice"}, {"data/x.txt", "x"}},
                                  {"--no-checksums"}, PAYLOAD_READER_STORED);
    const std::vector<uint8_t> bytes = read_file(good);
    const Payload payload = read_installer(good);
    // Block 1's offset is the stub's 512 bytes plus block 0's stored size.
    const size_t block1 = 512 + payload.stored[0].size();
    // Byte 4 of a block header is its properties byte: 93 for LZMA, and 255 for a stored block, as
    // list prints them.
    ASSERT_EQ(payload.stored[1][4], 93) << "block 1 is an LZMA block";

    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // Each case pairs an edit of the whole file with a fragment that the error message must
    // contain.
    struct Case {
        const char* what;
        Edit edit;
        const char* reason;
    } file_cases[] = {
        {"flipped byte in the trailer", [](std::vector<uint8_t>& b) { b[b.size() - 6] ^= 0x01; }, "block count"},
        {"directory offset past the end", [](std::vector<uint8_t>& b) { b[b.size() - 9] = 0x7F; },
         "the trailer's directory offset lies outside the file"},
        {"flipped byte in a block size", [](std::vector<uint8_t>& b) { b[b.size() - 10] ^= 0x01; },
         "not at the directory"},
        {"flipped byte in a block's unpacked size", [&](std::vector<uint8_t>& b) { b[block1 + 3] ^= 0x01; }, "block 1"},
        {"flipped first byte of the LZMA data", [&](std::vector<uint8_t>& b) { b[block1 + 9] ^= 0x01; },
         "does not decode"},
        {"flipped byte early in the LZMA data", [&](std::vector<uint8_t>& b) { b[block1 + 12] ^= 0x01; }, "block 1"},
        {"truncated by one byte", [](std::vector<uint8_t>& b) { b.pop_back(); }, "cut short"},
        {"truncated to half", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }, "block count"},
    };
    for (const Case& c : file_cases) {
        // Each case starts from a fresh copy of the good bytes, so the edits never add up.
        std::vector<uint8_t> damaged = bytes;
        c.edit(damaged);
        const std::string path = scratch / "damaged.exe";
        // All cases reuse one path, each overwriting the previous damaged file.
        ASSERT_TRUE(write_file_bytes(path, damaged));
        CliRun run = run_cli({"verify", path});
        EXPECT_EQ(run.status, MKI_DAMAGED) << c.what;
        // rfind at position 0 checks that the message starts with the program name and the path.
        EXPECT_EQ(run.err.rfind("mkinstaller: " + path + ": ", 0), 0u) << c.what << ": " << run.err;
        // Only a fragment of the reason is matched, which leaves the rest of the wording free.
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    }
    // The untouched installer still verifies, so each refusal above comes from its edit alone.
    EXPECT_EQ(run_cli({"verify", good}).status, MKI_OK);
}

TEST(Verify, FindsStreamsThatDecodeButBreakTheFormat) {
    // A null content makes \d a directory record; the stream creates it before the file inside it.
    const std::vector<uint8_t> ok = stream_of({{"\\d", nullptr}, {"\\d\\f.txt", "f"}});
    std::vector<uint8_t> trailing = ok;
    // One byte after the end record, which verify reports as "1 bytes after the end record".
    trailing.push_back(0);
    std::vector<uint8_t> unknown_end = ok;
    // The stream's last byte is the end record's type. Overwriting it with 0 leaves the stream
    // ending on a type verify does not know.
    unknown_end.back() = 0;
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> streams;
        int64_t total_delta;
        const char* reason;
    } cases[] = {
        {"unsafe name", {stream_of({{"\\..\\evil.txt", "x"}})}, 0, "unsafe name"},
        {"directory not created first", {ok, stream_of({{"\\d\\g.txt", "g"}})}, 0, "not created earlier"},
        {"record cut short", {std::vector<uint8_t>(ok.begin(), ok.end() - 3)}, 0, "cut short"},
        {"bytes after the end record", {trailing}, 0, "1 bytes after the end record"},
        {"stream ended by an unknown type", {unknown_end}, 0, "ends with type 0"},
        {"total in the trailer differs", {ok}, 1, "the trailer says"},
    };
    for (const Case& c : cases) {
        // A fresh scratch folder for each case, since installer_of always writes hand.exe.
        ScratchDir scratch;
        const std::string path = installer_of(scratch, c.streams, c.total_delta);
        CliRun run = run_cli({"verify", path});
        EXPECT_EQ(run.status, MKI_DAMAGED) << c.what;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    }
    ScratchDir scratch;
    // Two blocks that each create \d before their file verify. The case above instead writes into
    // \d in block 1 without creating it there.
    EXPECT_EQ(run_cli({"verify", installer_of(scratch, {ok, ok})}).status, MKI_OK);
}

TEST(Verify, ChecksumsCatchEveryChangedBlockByteAndABrokenTable) {
    ScratchDir scratch;
    // Default options write the checksum table. Revision STORED writes no manifest, so block 0
    // starts at 512.
    const std::string good = pack(scratch, {{"a.exe", "program"}, {"data/m.csv", "1,rice"}}, {}, PAYLOAD_READER_STORED);
    const std::vector<uint8_t> bytes = read_file(good);
    const Payload payload = read_installer(good);
    ASSERT_EQ(payload.stored.size(), 2u);
    const size_t block1 = 512 + payload.stored[0].size();
    const size_t dir = block1 + payload.stored[1].size();
    // Pins the layout the offsets below rely on: the directory follows block 1 directly. Its bytes
    // dir + 16 to dir + 23 hold the two CRC-32 values, block 0's first.
    ASSERT_EQ(dir, bytes.size() - 9 - 8 - 4 * 2 - 4 * 2);

    // Each case flips the bits of mask at one file offset and names the message fragment verify
    // must give.
    struct Case {
        const char* what;
        size_t at;
        uint8_t mask;
        const char* reason;
    } cases[] = {
        {"unpacked size of block 0", 512 + 3, 0x01, "block 0: checksum mismatch"},
        {"properties byte of block 0", 512 + 4, 0x01, "block 0: checksum mismatch"},
        {"last LZMA byte of block 1", dir - 1, 0x80, "block 1: checksum mismatch"},
        {"first checksum", dir + 16, 0x10, "block 0: checksum mismatch"},
        {"second checksum", dir + 23, 0x01, "block 1: checksum mismatch"},
        {"flag 128 cleared", bytes.size() - 1, 0x80,
         "flags 0: bit 7 is clear, so the checksum table of 8 bytes after the directory is ignored and no block's "
         "CRC-32 is checked"},
        // Without room for the table the flag is a reserved bit: the third size entry is then a checksum.
        {"count 3: table no longer fits", dir + 7, 0x01, "block 2: the directory gives a negative size or one that"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = bytes;
        // XOR flips only the masked bits. For example, 0x01 at dir + 7 raises the block count from
        // 2 to 3, and 0x80 at the last byte clears flag bit 7.
        damaged[c.at] ^= c.mask;
        const std::string path = scratch / "damaged.exe";
        ASSERT_TRUE(write_file_bytes(path, damaged));
        CliRun run = run_cli({"verify", path});
        EXPECT_EQ(run.status, MKI_DAMAGED) << c.what;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    }
    EXPECT_EQ(run_cli({"verify", good}).status, MKI_OK);
}

TEST(Verify, HoldsAStoredBlockToExactlyItsStreamAndDictionary0) {
    // The installer copies the first U bytes and looks no further; verify holds the block to what pack writes.
    const std::vector<uint8_t> stream = stream_of({{"\\a.txt", "alpha"}});
    // 19 bytes, the unpacked size the hand-made header below gives as 0x13.
    ASSERT_EQ(stream.size(), 19u);
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Case {
        const char* what;
        Edit edit;
        const char* reason;  // "" when verify accepts it
        int extract;         // the installer's own reading
    } cases[] = {
        {"as pack writes it", [](std::vector<uint8_t>&) {}, "", MKI_OK},
        {"dictionary field 1", [](std::vector<uint8_t>& b) { b[5] = 1; },
         "block 0: stored block with dictionary field 1, not 0", MKI_OK},
        {"dictionary field 16777216", [](std::vector<uint8_t>& b) { b[8] = 1; },
         "block 0: stored block with dictionary field 16777216, not 0", MKI_OK},
        {"a byte after the stream", [](std::vector<uint8_t>& b) { b.push_back(RECORD_END); },
         "block 0: stored block with 20 bytes after its header, not its unpacked size 19", MKI_OK},
        {"the stream's last byte missing", [](std::vector<uint8_t>& b) { b.pop_back(); },
         "block 0: stored block with 18 bytes after its header, not its unpacked size 19", MKI_FAILED},
    };
    for (const Case& c : cases) {
        // The header as pack writes a stored block: unpacked size 19 in bytes 0 to 3 with its high
        // byte first, properties 255 in byte 4, and dictionary 0 in bytes 5 to 8.
        std::vector<uint8_t> block = {0x00, 0x00, 0x00, 0x13, 0xFF, 0x00, 0x00, 0x00, 0x00};
        for (uint8_t byte : stream) block.push_back(byte);
        // Edits reach into the header too. Byte 5 is the dictionary field's lowest byte and byte 8
        // its highest, giving 1 and 16777216.
        c.edit(block);
        ScratchDir scratch;
        const std::string path = scratch / "stored.exe";
        // Whatever the edit, the trailer's total stays 19 and the checksum flag is set.
        ASSERT_TRUE(write_file_bytes(path, build_installer(stub_bytes(), {block}, 19, PAYLOAD_FLAG_CHECKSUMS)));
        CliRun verify = run_cli({"verify", path});
        // An empty reason string means verify must accept this block.
        if (*c.reason == '\0') {
            EXPECT_EQ(verify.status, MKI_OK) << c.what << ": " << verify.err;
        } else {
            EXPECT_EQ(verify.status, MKI_DAMAGED) << c.what;
            EXPECT_EQ(verify.err, "mkinstaller: " + path + ": " + c.reason + "\n") << c.what;
        }
        // Extraction follows the installer's own reading. A nonzero dictionary or an extra byte
        // still installs, and only a missing byte fails, so verify refuses more than extract does.
        EXPECT_EQ(run_cli({"extract", path, scratch / "dest"}).status, c.extract) << c.what;
    }
}

#ifdef MKINSTALLER_EXE
namespace {

// The built program's exit status for one command, run with at most limit bytes of private writable memory (its
// heap and anonymous mappings: the system refuses more); -1 when it did not end by itself.
int status_within(rlim_t limit, const std::vector<std::string>& args) {
    // The child runs the built program under the limit while the parent only waits, so the test
    // process itself is never limited.
    const pid_t pid = fork();
    if (pid == 0) {
        // execv takes non-const pointers. The strings stay alive, because exec replaces the
        // process or _exit follows.
        std::vector<char*> argv = {const_cast<char*>(MKINSTALLER_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Both the soft and the hard limit are set, so the program cannot raise its own.
        const rlimit data{limit, limit};
        // 126 marks a failed setup, told apart from 127 for a failed exec. Sending stdout and
        // stderr to /dev/null keeps the program's output out of the test log.
        if (setrlimit(RLIMIT_DATA, &data) != 0 || !freopen("/dev/null", "w", stdout) ||
            !freopen("/dev/null", "w", stderr))
            _exit(126);
        execv(MKINSTALLER_EXE, argv.data());
        _exit(127);
    }
    int status = 0;
    // -1 covers a failed fork, a failed wait, and a program ended by a signal.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TEST(Verify, HoldsOneBlockAtATimeWhateverTheInstallersSize) {
    if (SHADOW_MEMORY) GTEST_SKIP() << "a sanitizer maps its shadow memory as the program's own";
    ScratchDir scratch;
    // Eight files LZMA cannot shrink, one stored block each: 48 MiB of payload in blocks of 6 MiB.
    Tree tree;
    for (int i = 0; i < 8; ++i) {
        // 6 << 20 is 6 MiB of random bytes per file, seeded 40 to 47 so that no two files are
        // alike.
        const std::vector<uint8_t> noise = random_bytes(6 << 20, uint32_t(40 + i));
        tree["media/clip" + std::to_string(i) + ".bin"] = std::string(noise.begin(), noise.end());
    }
    // An 8 MiB block size holds one 6 MiB file per block, as the check for 8 blocks confirms.
    const std::string path = pack(scratch, tree, {"--block-size", "8M"});
    ASSERT_EQ(read_installer(path).stored.size(), 8u);
    for (const char* command : {"verify", "list"}) {
        // 24 << 20 is 24 MiB: room for one 6 MiB block and the program, but half the 48 MiB
        // payload.
        EXPECT_EQ(status_within(24 << 20, {command, path}), MKI_OK)
            << command << ": one 6 MiB block at a time besides the program, not the 48 MiB payload";
        // The limit is the system's: below one block the command cannot hold it.
        EXPECT_EQ(status_within(4 << 20, {command, path}), MKI_DAMAGED) << command;
    }
}
#endif

TEST(List, MarksTheFilesTheManifestKeeps) {
    ScratchDir scratch;
    // --keep takes a plain name and a pattern. The stub's revision is PAYLOAD_READER_KEEP, which
    // kept manifest entries require.
    const std::string path = pack(scratch, {{"a.txt", "alpha"}, {"config.ini", "[pos]\r\n"}, {u8"菜单/b.csv", "1,rice\r\n"}},
                                  {"--keep", "config.ini", "--keep", u8"菜单/*"}, PAYLOAD_READER_KEEP);
    CliRun run = run_cli({"list", path});
    EXPECT_EQ(run.status, MKI_OK) << run.err;
    // Each fragment is sought on its own. A kept file's record line ends with "  [keep]", while a
    // file that is not kept has nothing after its name.
    for (const std::string& line : {std::string(", 2 files kept (written only where none is)\ndirectory at "),
                                   std::string("\n  file            5  \\a.txt\n"),
                                   std::string("\n  file            7  \\config.ini  [keep]\n"),
                                   std::string("\n  file            8  \\") + u8"菜单" + "\\b.csv  [keep]\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << "lacks " << line << " in\n" << run.out;
    // Without kept files the manifest's line says nothing of them.
    const std::string plain = pack(scratch, {}, {}, PAYLOAD_READER_KEEP);
    EXPECT_EQ(run_cli({"list", plain}).out.find("kept"), std::string::npos);
}

TEST(Verify, HoldsKeptEntriesToTheStreamsAndToAnImageThatKeepsThem) {
    // \a.txt holds 5 bytes and \d\m.db holds 4, the sizes a matching manifest must give.
    const std::vector<uint8_t> stream = stream_of({{"\\a.txt", "alpha"}, {"\\d", nullptr}, {"\\d\\m.db", "menu"}});
    // The stream's manifest with \d\m.db listed as kept, of the given size, and perhaps one kept file more.
    auto manifest = [](uint32_t size, bool kept, const char* extra) {
        // Entries follow the stream's order: file, directory, file. The optional extra entry is a
        // kept 1-byte file that no block holds.
        ManifestWriter w;
        w.add_file("\\a.txt", 5);
        w.add_dir("\\d");
        w.add_file("\\d\\m.db", size, kept);
        if (extra) w.add_file(extra, 1, true);
        return w.finish();
    };
    // The reason verify gives for any manifest that departs from the blocks' directories, files,
    // sizes or order.
    const std::string differs =
        "the manifest does not list the directories and files the blocks hold, with their sizes, in their order";
    struct Case {
        const char* what;
        int revision;
        std::vector<uint8_t> manifest;
        std::string reason;  // empty when verify accepts it
    } cases[] = {
        {"a kept file as the stream holds it", PAYLOAD_READER_KEEP, manifest(4, true, nullptr), ""},
        {"no kept file behind revision 2", PAYLOAD_READER_MANIFEST, manifest(4, false, nullptr), ""},
        {"a kept file of another size than its record", PAYLOAD_READER_KEEP, manifest(5, true, nullptr), differs},
        {"a kept file the streams lack", PAYLOAD_READER_KEEP, manifest(4, true, "\\d\\x.db"), differs},
        {"a kept file behind revision 2", PAYLOAD_READER_MANIFEST, manifest(4, true, nullptr),
         "the manifest keeps 1 file, but the program image's reader mark is revision 2, not 3 or later: the "
         "installer would refuse the manifest or overwrite those files"},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        const std::string path = scratch / "kept.exe";
        // One block holding the stream, the stream's byte count as total, the checksum flag, and
        // the case's manifest behind a stub of the case's revision.
        ASSERT_TRUE(write_file_bytes(path, build_installer(stub_bytes(c.revision), {encode(stream)},
                                                           uint32_t(stream.size()), PAYLOAD_FLAG_CHECKSUMS, c.manifest)));
        expect_verify(path, c.reason, c.what);
    }
}

TEST(Verify, RefusesWhatTheImagesReaderDoesNotRead) {
    // \big.bin, 6 bytes, as pieces over as many blocks as there are parts; each part a block of its own.
    auto pieces = [](const std::vector<std::string>& parts) {
        std::vector<std::vector<uint8_t>> streams;
        // offset is where each piece starts in \big.bin. Parts "abc" and "def" give pieces at 0
        // and 3 of the 6-byte file, and "abc", "", "def" put an empty piece at 3.
        uint32_t offset = 0;
        for (const std::string& part : parts) {
            RecordStreamWriter w;
            // Every piece carries the whole file's size, 6, besides its own offset and bytes.
            w.add_piece("\\big.bin", 6, offset, reinterpret_cast<const uint8_t*>(part.data()), part.size());
            offset += uint32_t(part.size());
            streams.push_back(w.finish());
        }
        return streams;
    };
    const std::vector<std::vector<uint8_t>> plain = {stream_of({{"\\a.txt", "alpha"}})};
    ManifestWriter plain_listing;
    plain_listing.add_file("\\a.txt", 5);
    ManifestWriter big_listing;
    big_listing.add_file("\\big.bin", 6);
    // Listings matching the plain stream and the pieced \big.bin respectively.
    const std::vector<uint8_t> plain_manifest = plain_listing.finish(), big_manifest = big_listing.finish();
    const std::string no_mark =
        "the program image lacks the reader mark (\"jitong-setup payload reader \" and a revision)";
    struct Case {
        const char* what;
        // Revision 0 builds a program image without a reader mark.
        int revision;
        std::vector<std::vector<uint8_t>> streams;
        std::vector<uint8_t> manifest;
        std::string reason;  // empty when verify accepts it
    } cases[] = {
        {"a manifest behind revision 2", PAYLOAD_READER_MANIFEST, plain, plain_manifest, ""},
        {"a manifest behind revision 1", PAYLOAD_READER_STORED, plain, plain_manifest,
         "the payload has a manifest, but the program image's reader mark is revision 1, not 2 or later: the "
         "installer would not read it, nor check the installation by it before writing"},
        {"a manifest behind an image without a mark", 0, plain, plain_manifest,
         "the payload has a manifest, but " + no_mark +
             ": the installer would not read it, nor check the installation by it before writing"},
        {"pieces and their manifest behind revision 2", PAYLOAD_READER_MANIFEST, pieces({"abc", "def"}), big_manifest,
         ""},
        {"pieces without a manifest behind revision 1", PAYLOAD_READER_STORED, pieces({"abc", "def"}), {},
         "block 0 holds a piece of a file spanning blocks, but the program image's reader mark is revision 1, not 2 "
         "or later: the installer would take the piece for the end of its block and install the file short"},
        {"pieces without a manifest behind an image without a mark", 0, pieces({"abc", "def"}), {},
         "block 0 holds a piece of a file spanning blocks, but " + no_mark +
             ": the installer would take the piece for the end of its block and install the file short"},
        {"a piece of 0 bytes between two", PAYLOAD_READER_MANIFEST, pieces({"abc", "", "def"}), big_manifest,
         "block 1: \\big.bin: piece of 0 bytes at offset 3, which no writer writes"},
        {"a first piece of 0 bytes", PAYLOAD_READER_MANIFEST, pieces({"", "abcdef"}), big_manifest,
         "block 0: \\big.bin: piece of 0 bytes at offset 0, which no writer writes"},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        const std::string path = scratch / "reader.exe";
        std::vector<std::vector<uint8_t>> blocks;
        uint32_t total = 0;
        for (const auto& s : c.streams) {
            blocks.push_back(encode(s));
            // The trailer's total is the sum of the streams' sizes, as in installer_of with no
            // delta.
            total += uint32_t(s.size());
        }
        // Cases with an empty manifest vector build an installer without a manifest, the case the
        // revision-1 and unmarked refusals test.
        ASSERT_TRUE(write_file_bytes(path, build_installer(stub_bytes(c.revision), blocks, total,
                                                           PAYLOAD_FLAG_CHECKSUMS, c.manifest)));
        expect_verify(path, c.reason, c.what);
    }
}
