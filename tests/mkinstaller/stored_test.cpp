// Stored blocks: which files pack stores, the layout it gives them, and the installer that comes out.
#include <gtest/gtest.h>

#include <filesystem>

#include "exit_codes.h"
#include "payload/format.h"
#include "payload/records.h"
#include "support/test_support.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;

namespace {

// Bytes LZMA does not shrink, as in a photo or an archive.
std::string noise(size_t size, uint32_t seed) {
    // Copies random_bytes into a std::string so the bytes can serve as a file's content in a Tree.
    const std::vector<uint8_t> bytes = random_bytes(size, seed);
    return std::string(bytes.begin(), bytes.end());
}

// Text that LZMA shrinks well.
std::string menu_lines(size_t count) {
    std::string text;
    // Each line is its index followed by the same UTF-8 text and a CRLF, so lines differ only in
    // their digits; for a count of 2 the text is "0,米饭,2.00\r\n1,米饭,2.00\r\n".
    for (size_t i = 0; i < count; ++i) text += std::to_string(i) + u8",米饭,2.00\r\n";
    return text;
}

// One block, reduced to what the cases compare: its properties byte and the order of its records.
struct Block {
    int properties;                    // 93: LZMA with lc 3, lp 0, pb 2; 255: stored
    std::vector<std::string> records;  // names in stream order, directories as "dir NAME"
};

// Pairs stored[i] with streams[i]; read_installer fills both in one loop, so the same index names
// the same block in each. The properties come from the raw block and the records from its unpacked
// stream.
std::vector<Block> blocks_of(const Payload& payload) {
    std::vector<Block> blocks;
    for (size_t i = 0; i < payload.stored.size(); ++i) {
        // Byte 4 of the raw block is the properties byte; the records are filled in below.
        Block block{payload.stored[i][4], {}};
        for (const Entry& e : entries_of(payload.streams[i]))
            block.records.push_back(e.type == RECORD_DIR ? "dir " + e.name : e.name);
        blocks.push_back(block);
    }
    return blocks;
}

// This and PrintTo sit in the same namespace as Block, so EXPECT_EQ on vectors of Block can
// compare them and print any that differ.
bool operator==(const Block& a, const Block& b) { return a.properties == b.properties && a.records == b.records; }

// A stored block with one file prints as "255 { dir \media \media\photo.jpg }".
void PrintTo(const Block& b, std::ostream* os) {
    *os << b.properties << " {";
    for (const std::string& r : b.records) *os << " " << r;
    *os << " }";
}

}  // namespace

// Each case packs a tree and checks the order of the blocks and their records. It also checks that
// the installer extracts the same tree back and passes verify.
TEST(Stored, FilesThatLzmaDoesNotShrinkGoIntoStoredBlocksRightAfterTheFirstBlock) {
    // The tree to pack, the options added to pack's command line, and the blocks expected in
    // installer order.
    struct Case {
        const char* what;
        Tree tree;
        std::vector<std::string> options;
        std::vector<Block> blocks;
    } cases[] = {
        {"a large incompressible file: stored, right after the first block, its directory repeated",
         {{"cashier.exe", menu_lines(200)},
          {"media/menu.csv", menu_lines(5000)},
          {"media/photo.jpg", noise(100000, 1)}},
         {},
         {{93, {"\\cashier.exe"}},
          {255, {"dir \\media", "\\media\\photo.jpg"}},
          {93, {"dir \\media", "\\media\\menu.csv"}}}},
        {"large files, tried by slices: the text in LZMA, the incompressible one stored",
         {{"cashier.exe", menu_lines(200)},
          {"media/menu.csv", menu_lines(30000)},
          {"media/video.mp4", noise(600000, 5)}},
         {},
         {{93, {"\\cashier.exe"}},
          {255, {"dir \\media", "\\media\\video.mp4"}},
          {93, {"dir \\media", "\\media\\menu.csv"}}}},
        {"an incompressible file under 64 KiB stays among the text in LZMA",
         {{"cashier.exe", menu_lines(200)}, {"media/logo.png", noise(3000, 2)}, {"media/menu.csv", menu_lines(5000)}},
         {},
         {{93, {"\\cashier.exe"}}, {93, {"dir \\media", "\\media\\logo.png", "\\media\\menu.csv"}}}},
        {"an incompressible loose file stays in the first block",
         {{"cashier.exe", noise(100000, 3)}, {"readme.txt", menu_lines(5000)}, {"data/menu.csv", menu_lines(100)}},
         {},
         {{93, {"\\cashier.exe", "\\readme.txt"}}, {93, {"dir \\data", "\\data\\menu.csv"}}}},
        {"directories that lead only to stored files: in the stored block alone; an empty one stays in LZMA",
         {{"cashier.exe", menu_lines(200)},
          {"photos/2024/a.jpg", noise(70000, 4)},
          {"data/menu.csv", menu_lines(100)},
          {"data/logs/", ""}},
         {},
         {{93, {"\\cashier.exe"}},
          {255, {"dir \\photos", "dir \\photos\\2024", "\\photos\\2024\\a.jpg"}},
          {93, {"dir \\data", "dir \\data\\logs", "\\data\\menu.csv"}}}},
        {"no loose files: the stored blocks come first",
         {{"media/menu.csv", menu_lines(5000)}, {"media/photo.jpg", noise(100000, 1)}},
         {},
         {{255, {"dir \\media", "\\media\\photo.jpg"}}, {93, {"dir \\media", "\\media\\menu.csv"}}}},
        {"a block too small to shrink is stored in its place",
         {{"a.txt", "x"}, {"media/menu.csv", menu_lines(5000)}},
         {},
         {{255, {"\\a.txt"}}, {93, {"dir \\media", "\\media\\menu.csv"}}}},
        {"--no-stored: every block in LZMA, grown or not",
         {{"a.txt", "x"}, {"media/menu.csv", menu_lines(5000)}, {"media/photo.jpg", noise(100000, 1)}},
         {"--no-stored"},
         {{93, {"\\a.txt"}}, {93, {"dir \\media", "\\media\\menu.csv", "\\media\\photo.jpg"}}}},
    };
    // Each case gets its own ScratchDir, so files from one case cannot show up in another's source
    // or destination.
    for (const Case& c : cases) {
        ScratchDir scratch;
        const std::string src = scratch / "src", out = scratch / "setup.exe", dest = scratch / "dest";
        write_tree(src, c.tree);
        // Pack uses a stub at the default reader revision. ALLOW_MISSING_PROGRAMS is passed
        // because these trees lack the programs pack otherwise requires.
        std::vector<std::string> args = {"pack",  "--stub", make_stub(fs::path(scratch.path())),
                                         "--out", out,      ALLOW_MISSING_PROGRAMS};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // The case's options go before the source folder, which is always the last argument.
        args.push_back(src);
        CliRun run = run_cli(args);
        // ASSERT rather than EXPECT, because read_installer throws on an installer it cannot read.
        ASSERT_EQ(run.status, MKI_OK) << c.what << ": " << run.err;
        const Payload payload = read_installer(out);
        EXPECT_EQ(blocks_of(payload), c.blocks) << c.what;
        // Only blocks whose properties byte is 255 are checked: each must report a dictionary size
        // of 0.
        for (const auto& block : payload.stored) {
            if (block[4] == 255) {
                EXPECT_EQ(block_dictionary_size(block.data()), 0u) << c.what;
            }
        }
        // The installer's own extraction gives the tree back, and verify finds nothing wrong.
        CliRun extract = run_cli({"extract", out, dest});
        EXPECT_EQ(extract.status, MKI_OK) << c.what << ": " << extract.err;
        // Compares the whole extracted tree, names and contents, with the source tree.
        EXPECT_TRUE(read_tree(dest) == read_tree(src)) << c.what;
        EXPECT_EQ(run_cli({"verify", out}).status, MKI_OK) << c.what;
    }
}

// Pack runs at level 1 here. The expected blocks are built in the order pack writes them: the
// first block, the stored ones, then the LZMA ones.
TEST(Stored, TheDefaultSplitSizesTheLzmaBlocksByTheBytesToCompress) {
    // 16 MiB of text and 12 MiB of photos: the LZMA blocks get a quarter of 16 MiB and a little (5 MiB, four
    // files each), the stored ones a quarter of the whole product (8 MiB, three photos each). A quarter of the
    // whole for both would give the text blocks of seven, seven and two files.
    const size_t MiB = 1 << 20;
    // 60000 lines come to 1128890 bytes, so cutting the text down to 1 MiB gives each csv file the
    // same known size.
    std::string text = menu_lines(60000);
    text.resize(MiB);
    Tree tree = {{"cashier.exe", menu_lines(200)}};
    std::vector<Block> expected = {{93, {"\\cashier.exe"}}};
    // Two stored blocks, each of which repeats "dir \media" and then holds three 2 MiB photos: p0
    // to p2, then p3 to p5.
    for (int b = 0; b < 2; ++b) {
        expected.push_back({255, {"dir \\media"}});
        for (int f = 3 * b; f < 3 * b + 3; ++f) {
            const std::string name = "p" + std::to_string(f) + ".jpg";
            tree["media/" + name] = noise(2 * MiB, uint32_t(20 + f));
            expected.back().records.push_back("\\media\\" + name);
        }
    }
    // Four LZMA blocks, each of which repeats "dir \data" and then holds four 1 MiB csv files: m10
    // to m13, m14 to m17, and so on up to m25.
    for (int b = 0; b < 4; ++b) {
        expected.push_back({93, {"dir \\data"}});
        for (int f = 4 * b; f < 4 * b + 4; ++f) {
            const std::string name = "m" + std::to_string(10 + f) + ".csv";
            tree["data/" + name] = text;
            expected.back().records.push_back("\\data\\" + name);
        }
    }
    ScratchDir scratch;
    const std::string src = scratch / "src", out = scratch / "setup.exe", dest = scratch / "dest";
    write_tree(src, tree);
    CliRun run = run_cli({"pack", "--stub", make_stub(fs::path(scratch.path())), "--out", out, "--level", "1",
                          ALLOW_MISSING_PROGRAMS, src});
    ASSERT_EQ(run.status, MKI_OK) << run.err;
    EXPECT_EQ(blocks_of(read_installer(out)), expected);
    EXPECT_EQ(run_cli({"extract", out, dest}).status, MKI_OK);
    EXPECT_TRUE(read_tree(dest) == read_tree(src));
}

TEST(Stored, PackLinesSayStoredForStoredBlocks) {
    ScratchDir scratch;
    const std::string src = scratch / "src", out = scratch / "setup.exe";
    // The tree of the "--no-stored" case, packed here without that option, so it splits into three
    // blocks.
    write_tree(src, {{"a.txt", "x"}, {"media/menu.csv", menu_lines(5000)}, {"media/photo.jpg", noise(100000, 1)}});
    CliRun run =
        run_cli({"pack", "--stub", make_stub(fs::path(scratch.path())), "--out", out, ALLOW_MISSING_PROGRAMS, src});
    ASSERT_EQ(run.status, MKI_OK) << run.err;
    const Payload payload = read_installer(out);
    // a.txt is stored alone because its block is too small to shrink, the photo is stored, and
    // menu.csv is in LZMA.
    ASSERT_EQ(payload.stored.size(), 3u);
    // For each stored block the packed size is the unpacked size plus 9 (15 to 24, 100033 to
    // 100042). The LZMA block's size and the file's size are read back rather than fixed. The
    // unpacked total is 15 + 100033 + 88922 = 188970.
    const std::string expected =
        "block 0: 0 directories, 1 files, 15 bytes -> 24 bytes, stored\n"
        "block 1: 1 directories, 1 files, 100033 bytes -> 100042 bytes, stored\n"
        "block 2: 1 directories, 1 files, 88922 bytes -> " +
        std::to_string(payload.stored[2].size()) +
        " bytes, LZMA dictionary 131072\n"
        "wrote " +
        out + ": " + std::to_string(read_file(out).size()) +
        " bytes, 3 blocks, 188970 bytes unpacked, flags 192\n"
        "installing needs about 0.2 MiB of memory (3 blocks in flight at once, read from the installer through "
        "windows of 0.1 MiB in all, at most 1 MiB each, and 0.1 MiB of them decoded; within the installer's 128 MiB "
        "budget)\n";
    EXPECT_EQ(run.out, expected);
}

namespace {

// A block's properties byte and its records: "dir NAME", "NAME" for a whole file, "NAME OFFSET+LENGTH" for a piece.
std::vector<std::string> shapes_of(const Payload& payload) {
    // Walks each block's records directly rather than through entries_of, so a piece's offset can
    // be printed. Any record that is neither a directory nor a file is printed as a piece.
    std::vector<std::string> shapes;
    for (size_t i = 0; i < payload.streams.size(); ++i) {
        // Each shape starts with the properties byte (byte 4 of the raw block) and a colon.
        std::string shape = std::to_string(payload.stored[i][4]) + ":";
        RecordCursor cursor;
        start_records(&cursor, payload.streams[i].data(), int32_t(payload.streams[i].size()));
        Record r;
        // The walk stops at the first result that is not a record.
        while (next_record(&cursor, &r) == WalkResult::record) {
            const std::string name(reinterpret_cast<const char*>(r.name), r.name_len);
            if (r.type == RECORD_DIR) shape += " dir " + name;
            else if (r.type == RECORD_FILE) shape += " " + name;
            else shape += " " + name + " " + std::to_string(r.piece_offset) + "+" + std::to_string(r.data_len);
        }
        shapes.push_back(shape);
    }
    return shapes;
}

}  // namespace

// The same tree is packed for two stub revisions, then checked with verify and extract.
TEST(Stored, FilesLargerThanABlockSpanBlocksBehindAnImageThatReadsPieces) {
    // log.txt (3158073 bytes, LZMA) and big.bin (5242880 bytes, stored) under 2 MiB blocks: each piece fills its
    // block, 2097152 bytes less the end record, the repeated "\data" (8) and the piece's head (28 and 28).
    const Tree tree = {{"cashier.exe", std::string(5000, 'c')},
                       {"data/log.txt", std::string(3158073, 'a')},
                       {"data/big.bin", noise(5242880, 9)}};
    // The reader revision given to make_stub, and the expected block shapes.
    struct Case {
        int revision;
        std::vector<std::string> shapes;
    } cases[] = {
        {2,
         {"93: \\cashier.exe", "255: dir \\data \\data\\big.bin 0+2097115",
          "255: dir \\data \\data\\big.bin 2097115+2097115", "255: dir \\data \\data\\big.bin 4194230+1048650",
          "93: dir \\data \\data\\log.txt 0+2097115", "93: dir \\data \\data\\log.txt 2097115+1060958"}},
        // An image that reads no pieces gets each large file whole in a block of its own.
        {1, {"93: \\cashier.exe", "255: dir \\data \\data\\big.bin", "93: dir \\data \\data\\log.txt"}},
    };
    for (const Case& c : cases) {
        ScratchDir scratch;
        const std::string src = scratch / "src", out = scratch / "setup.exe", dest = scratch / "dest";
        write_tree(src, tree);
        CliRun run = run_cli({"pack", "--stub", make_stub(fs::path(scratch.path()), c.revision), "--out", out,
                              "--block-size", "2M", ALLOW_MISSING_PROGRAMS, src});
        ASSERT_EQ(run.status, MKI_OK) << run.err;
        // Each offset in the expected shapes is the running sum of the earlier pieces. big.bin is
        // 2097115 + 2097115 + 1048650 = 5242880 bytes, and log.txt is 2097115 + 1060958 = 3158073
        // bytes.
        EXPECT_EQ(shapes_of(read_installer(out)), c.shapes) << "revision " << c.revision;
        // verify holds the manifest to the blocks: a spanning file listed once with its whole size.
        CliRun verify = run_cli({"verify", out});
        EXPECT_EQ(verify.status, MKI_OK) << verify.err;
        CliRun extract = run_cli({"extract", out, dest});
        EXPECT_EQ(extract.status, MKI_OK) << extract.err;
        EXPECT_TRUE(read_tree(dest) == read_tree(src)) << "revision " << c.revision;
    }
}
