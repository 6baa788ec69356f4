// pack --keep: which paths a pattern matches, the kept entries pack writes, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>

#include <zlib.h>

#include "exit_codes.h"
#include "keep_patterns.h"
#include "payload/manifest.h"
#include "payload/payload.h"
#include "product/reader_mark.h"
#include "support/test_support.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;

namespace {

// A product with files to keep among others: its loose files, a folder two levels deep and an empty one.
const Tree& keep_tree() {
    static const Tree tree = {
        {"cashier.exe", "program"},
        {"config.ini", "[pos]\r\nport=9100\r\n"},
        {"Readme.TXT", "read me"},
        {"data/menu.db", "db v1"},
        {"data/sub/sales.db", "sales"},
        {u8"data/菜单.csv", u8"编号,名称\r\n1,米饭\r\n"},
        {"logs/", ""},
    };
    return tree;
}

// One manifest entry as the installer's reader returns it.
struct Listed {
    int type;
    std::string name;  // code page 936 bytes
    uint32_t size;
    bool kept;
    bool operator==(const Listed& o) const {
        return type == o.type && name == o.name && size == o.size && kept == o.kept;
    }
};
std::ostream& operator<<(std::ostream& out, const Listed& e) {
    return out << e.type << " " << e.name << " " << e.size << (e.kept ? " kept" : "");
}

// The manifest of an installer, read and walked by the installer's own reader.
std::vector<Listed> manifest_of(const std::string& path) {
    int32_t count = 0;
    uint32_t total = 0;
    int flags = 0;
    Manifest manifest{};
    PayloadBlock** blocks = read_payload_file(path.c_str(), &count, &total, &flags, nullptr, &manifest);
    EXPECT_NE(blocks, nullptr) << path;
    std::vector<Listed> listed;
    ManifestCursor cursor;
    start_manifest(&cursor, manifest);
    ManifestEntry e{};
    while (next_manifest_entry(&cursor, &e) == WalkResult::record)
        listed.push_back({e.type, std::string(reinterpret_cast<const char*>(e.name), e.name_len), e.size, e.kept});
    EXPECT_EQ(e.type, RECORD_END);
    free_manifest(&manifest);
    if (blocks) free_payload(blocks, count);
    return listed;
}

// pack with the given stub revision and options (SRC_DIR appended); the scratch holds src/ and setup.exe.
CliRun pack_with(const ScratchDir& scratch, int revision, std::vector<std::string> options) {
    std::vector<std::string> args = {"pack", "--stub", make_stub(fs::path(scratch.path()), revision), "--out",
                                     scratch / "setup.exe", ALLOW_MISSING_PROGRAMS};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(scratch / "src");
    return run_cli(args);
}

}  // namespace

TEST(KeepPattern, MatchesPathsAsWindowsComparesNames) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"config.ini", "config.ini", true},
        {"config.ini", "data/config.ini", false},  // a pattern starts at the product's root
        {"CONFIG.INI", "config.ini", true},
        {"config.ini", "Config.Ini", true},
        {"/config.ini", "config.ini", true},
        {"data/menu.db", "\\data\\menu.db", true},  // a stored name's separators
        {"data\\menu.db", "data/menu.db", true},    // a backslash in the pattern
        {"*.ini", "config.ini", true},
        {"*.ini", "data/config.ini", false},  // '*' stays within one name
        {"*", "config.ini", true},
        {"data/*", "data/menu.db", true},
        {"data/*", "data/sub/sales.db", false},
        {"data/*.db", "data/menu.db", true},
        {"data/*.db", "data/menu.db.bak", false},
        {"data/m*u.db", "data/menu.db", true},
        {"a**b.txt", "axyb.txt", true},  // "**" inside a name is '*'
        {"a**b.txt", "ax/yb.txt", false},
        {"**/*.db", "menu.db", true},  // zero folders
        {"**/*.db", "data/sub/sales.db", true},
        {"data/**/sales.db", "data/sales.db", true},
        {"data/**/sales.db", "data/a/b/c/sales.db", true},
        {"data/**/sales.db", "database/sales.db", false},
        {"data/**", "data/sub/sales.db", true},  // at the end: everything below
        {"data/**", "database/menu.db", false},
        {"**", "a/b/c.txt", true},
        {"**/**/x", "x", true},
        {"d?ta/menu.db", "data/menu.db", true},
        {"d?ta/menu.db", "dta/menu.db", false},
        {"d?ta/menu.db", "d/ta/menu.db", false},  // '?' is no separator
        {u8"?.txt", u8"菜.txt", true},            // one character, not one byte
        {u8"??.txt", u8"菜.txt", false},
        {u8"数据/菜单.CSV", u8"数据/菜单.csv", true},
        {u8"数据/*单.csv", u8"数据/菜单.csv", true},
        {u8"数据/菜单.csv", u8"数据/菜.csv", false},
        {u8"ΩMEGA/*.INI", u8"ωmega/a.ini", true},  // Greek
        {u8"Д.txt", u8"д.txt", true},              // Cyrillic
        {u8"ＡＢＣ.txt", u8"ａｂｃ.TXT", true},     // full-width Latin
        {u8"STRASSE.txt", u8"straße.txt", false},  // simple case folding only: ß stays ß
        {"data", "data", true},
        {"dat", "data", false},
        {"\xff.ini", "\xff.ini", false},  // not UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(keep_pattern_matches(c.pattern, c.path), c.matches) << c.pattern << " against " << c.path;
}

TEST(KeepPattern, NamesWhatIsWrongWithAPattern) {
    struct Case {
        const char* pattern;
        const char* problem;
    } cases[] = {
        {"data/*.db", ""},
        {"/data/**", ""},
        {"", "is empty"},
        {"data//menu.db", "has an empty name (two separators in a row, or one at its end)"},
        {"data/", "has an empty name (two separators in a row, or one at its end)"},
        {"/", "has an empty name (two separators in a row, or one at its end)"},
        {"menu\xc3.db", "is not valid UTF-8"},
        {"\xed\xa0\x80.db", "is not valid UTF-8"},  // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(keep_pattern_problem(c.pattern), c.problem) << c.pattern;
}

TEST(PackKeep, WritesKeptEntriesExactlyForTheMatchedFiles) {
    ScratchDir scratch;
    write_tree(scratch / "src", keep_tree());
    // A pattern file as a Windows editor saves it: a byte order mark, CRLF, a comment and blank lines.
    const std::string keep_file = scratch / "keep.txt";
    ASSERT_TRUE(write_file_bytes(keep_file, bytes_of(u8"\xEF\xBB\xBF# the restaurant's menu\r\n\r\n   \r\n"
                                                     u8"data/菜单.CSV\r\n")));
    CliRun run = pack_with(scratch, PAYLOAD_READER_KEEP,
                           {"--keep", "CONFIG.INI", "--keep-file", keep_file, "--keep=data/**/*.db"});
    ASSERT_EQ(run.status, MKI_OK) << run.err;
    EXPECT_NE(run.out.find(", 4 files kept (written only where none is)\n"), std::string::npos) << run.out;
    const std::string menu = "\\data\\\xB2\xCB\xB5\xA5.csv";  // \data\菜单.csv in code page 936
    const std::vector<Listed> expected = {
        {RECORD_FILE, "\\Readme.TXT", 7, false},   {RECORD_FILE, "\\cashier.exe", 7, false},
        {RECORD_FILE, "\\config.ini", 18, true},   {RECORD_DIR, "\\data", 0, false},
        {RECORD_FILE, "\\data\\menu.db", 5, true}, {RECORD_DIR, "\\data\\sub", 0, false},
        {RECORD_FILE, "\\data\\sub\\sales.db", 5, true}, {RECORD_FILE, menu, 25, true},
        {RECORD_DIR, "\\logs", 0, false},
    };
    EXPECT_EQ(manifest_of(scratch / "setup.exe"), expected);
    // The record streams are the ones pack writes without --keep.
    const Payload kept = read_installer(scratch / "setup.exe");
    ASSERT_EQ(pack_with(scratch, PAYLOAD_READER_KEEP, {}).status, MKI_OK);
    EXPECT_EQ(kept.stored, read_installer(scratch / "setup.exe").stored);
    EXPECT_EQ(kept.streams, read_installer(scratch / "setup.exe").streams);
}

TEST(PackKeep, WithoutKeepTheBytesAreThoseOfTheToolBeforeKeptFiles) {
    // The CRC-32 values of the installers the tool wrote before kept files existed, for this tree and the revision 2
    // stub: the whole file (803 bytes), and the bytes after the 512-byte stub, which a revision 3 stub leaves as
    // they were (the PE checksum lies in the stub).
    ScratchDir scratch;
    write_tree(scratch / "src", {{"cashier.exe", "program"},
                                 {"config.ini", "[pos]\r\nport=9100\r\n"},
                                 {u8"data/菜单.csv", u8"编号,名称\r\n1,米饭\r\n"},
                                 {"data/menu.db", "db v1"}});
    auto crc = [](const std::vector<uint8_t>& bytes, size_t from) {
        return uint32_t(crc32(0, bytes.data() + from, uInt(bytes.size() - from)));
    };
    ASSERT_EQ(pack_with(scratch, PAYLOAD_READER_MANIFEST, {}).status, MKI_OK);
    const std::vector<uint8_t> before = read_file(scratch / "setup.exe");
    EXPECT_EQ(before.size(), 803u);
    EXPECT_EQ(crc(before, 0), 0x1C7572CCu);
    ASSERT_EQ(pack_with(scratch, PAYLOAD_READER_KEEP, {}).status, MKI_OK);
    const std::vector<uint8_t> now = read_file(scratch / "setup.exe");
    EXPECT_EQ(now.size(), 803u);
    EXPECT_EQ(crc(now, 512), 0xDE4F2A85u);
}

TEST(PackKeep, RefusesWhatWouldKeepNothingOrReachAnOlderInstaller) {
    ScratchDir scratch;
    write_tree(scratch / "src", keep_tree());
    const std::string src = scratch / "src", stub = scratch / "stub.exe", out = scratch / "setup.exe";
    const std::string comments = scratch / "comments.txt", typo = scratch / "typo.txt";
    ASSERT_TRUE(write_file_bytes(comments, bytes_of("# nothing yet\n\n")));
    ASSERT_TRUE(write_file_bytes(typo, bytes_of("config.ini\ndata/*.txt\n")));
    const std::string older = ": a program image that cannot keep files (";
    const std::string needs =
        "; --keep needs revision 3 or later, \"jitong-setup payload reader 3: lzma stored manifest keep\"): it would "
        "refuse the installer or overwrite those files; rebuild the stub, or pack without --keep\n";
    struct Case {
        const char* what;
        int revision;
        std::vector<std::string> options;
        std::string err;  // all of standard error
    } cases[] = {
        {"a revision 2 stub", 2, {"--keep", "config.ini"}, "mkinstaller: " + stub + older + "reader mark revision 2" + needs},
        {"a revision 1 stub", 1, {"--keep", "config.ini"}, "mkinstaller: " + stub + older + "reader mark revision 1" + needs},
        {"a stub without a mark", 0, {"--no-stored", "--keep", "config.ini"},
         "mkinstaller: " + stub + older + "no reader mark" + needs},
        {"a pattern that matches nothing", 3, {"--keep", "config.ini", "--keep", "confg.ini"},
         "mkinstaller: --keep confg.ini: matches nothing below " + src + "\n"},
        {"a pattern that matches only folders", 3, {"--keep", "data/s*"},
         "mkinstaller: --keep data/s*: matches only folders: \\data\\sub; a folder's files are kept by a pattern "
         "such as data/**\n"},
        {"a pattern file's line that matches nothing", 3, {"--keep-file", typo},
         "mkinstaller: " + typo + " line 2: data/*.txt: matches nothing below " + src + "\n"},
        {"a pattern file of comments", 3, {"--keep-file", comments},
         "mkinstaller: " + comments + ": holds no pattern (only blank lines and # comments)\n"},
        {"a missing pattern file", 3, {"--keep-file", scratch / "none.txt"},
         "mkinstaller: " + scratch / "none.txt" + ": cannot be opened: No such file or directory\n"},
        {"an old stub and a typo, in one run", 2, {"--keep", "confg.ini"},
         "mkinstaller: " + stub + older + "reader mark revision 2" + needs + "mkinstaller: --keep confg.ini: " +
             "matches nothing below " + src + "\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(write_file_bytes(out, bytes_of("old installer")));
        CliRun run = pack_with(scratch, c.revision, c.options);
        EXPECT_EQ(run.status, MKI_FAILED) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(read_file(out), bytes_of("old installer")) << c.what << ": the old output stays";
    }
}
