// The command line: exit codes and messages, help, the progress bar, and the built program itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "container_writer.h"
#include "exit_codes.h"
#include "extract_command.h"
#include "pack.h"
#include "support/test_support.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
    ScratchDir scratch;
    // Members are initialised in declaration order, so scratch exists before src, installer and
    // blocked take their paths from it; moving scratch below them would build those paths from an
    // unmade directory.
    std::string src = scratch / "src";
    std::string stub;
    std::string installer = scratch / "setup.exe";
    std::string blocked = scratch / "blocked";  // a file where extract wants a directory

    // The steps run in a set order: the source tree, then the stub made in the scratch directory,
    // then the blocking file, and last a real pack that every test can list, verify or extract.
    // EXPECT rather than ASSERT is used because a constructor cannot return early from the test.
    Fixture() {
        write_tree(src, with_programs({{"a.txt", "alpha"}, {"d/b.txt", "beta"}}));
        stub = make_stub(fs::path(scratch.path()));
        write_file_bytes(blocked, bytes_of("in the way"));
        CliRun run = run_cli({"pack", "--stub", stub, "--out", installer, src});
        EXPECT_EQ(run.status, MKI_OK) << run.err;
    }
};

}  // namespace

// Each case runs the command line once and checks its status and the start of standard error.
// Every pack case that fails aims --out at f.installer, which the check after the loop relies on.
TEST(Cli, ExitCodesAndMessages) {
    Fixture f;
    const std::string missing = f.scratch / "missing.exe";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the start of standard error
    } cases[] = {
        {{}, MKI_USAGE, "mkinstaller: needs a command (pack, list, verify, extract, help)\n"},
        {{"frobnicate"}, MKI_USAGE, "mkinstaller: frobnicate: unknown command"},
        {{"pack", "--out", f.installer, f.src}, MKI_USAGE, "mkinstaller: pack: needs --stub"},
        {{"pack", "--stub", f.stub, f.src}, MKI_USAGE, "mkinstaller: pack: needs --out"},
        {{"pack", "--stub", f.stub, "--out", f.installer}, MKI_USAGE, "mkinstaller: pack: needs SRC_DIR"},
        {{"pack", "--stub", f.stub, "--out", f.installer, "--level", "10", f.src},
         MKI_USAGE,
         "mkinstaller: --level: must be 0-9"},
        {{"pack", "--stub", f.stub, "--out", f.installer, "--flags", "4", f.src}, MKI_USAGE, "mkinstaller: --flags:"},
        {{"pack", "--stub", f.stub, "--out", f.installer, "--flags", "128", f.src}, MKI_USAGE, "mkinstaller: --flags:"},
        {{"pack", "--stub", f.stub, "--out", f.installer, "--block-size", "0", f.src},
         MKI_USAGE,
         "mkinstaller: --block-size:"},
        {{"pack", "--stub", f.stub, "--out", f.installer, "--dict", "2K", f.src}, MKI_USAGE, "mkinstaller: --dict:"},
        {{"pack", "--stub", f.stub, "--out", f.installer, f.src, "--level"},
         MKI_USAGE,
         "mkinstaller: --level: needs a value"},
        {{"pack", "--stub", f.stub, "--out", f.installer, "--fast", f.src},
         MKI_USAGE,
         "mkinstaller: --fast: unknown option"},
        {{"pack", "--stub", f.stub, "--out", f.installer, "--jobs", "0", f.src},
         MKI_USAGE,
         "mkinstaller: --jobs: must be 1-256"},
        {{"pack", "--stub", f.stub, "--out", f.installer, "--jobs", "257", f.src},
         MKI_USAGE,
         "mkinstaller: --jobs: must be 1-256"},
        {{"pack", "--stub", missing, "--out", f.installer, f.src},
         MKI_FAILED,
         "mkinstaller: " + missing + ": cannot be opened"},
        {{"list"}, MKI_USAGE, "mkinstaller: list: takes INSTALLER"},
        {{"extract", f.installer}, MKI_USAGE, "mkinstaller: extract: takes INSTALLER DIR"},
        {{"verify", missing}, MKI_DAMAGED, "mkinstaller: " + missing + ": cannot be opened"},
        {{"list", f.stub}, MKI_DAMAGED, "mkinstaller: " + f.stub + ": "},
        {{"extract", f.stub, f.scratch / "out"}, MKI_DAMAGED, "mkinstaller: " + f.stub + ": "},
        {{"extract", f.installer, f.blocked + native_separator() + "sub"}, MKI_FAILED, "mkinstaller: " + f.blocked},
        {{"extract", missing, f.scratch / "out"},
         MKI_DAMAGED,
         "mkinstaller: " + missing + ": cannot be opened or read: No such file or directory\n"},
        {{"list", missing},
         MKI_DAMAGED,
         "mkinstaller: " + missing + ": cannot be opened or read: No such file or directory\n"},
        {{"verify", f.installer}, MKI_OK, ""},
        {{"extract", f.installer, f.scratch / "out"}, MKI_OK, ""},
    };
    // The cases run in table order against one fixture; the two OK cases at the end come after all
    // the failing packs.
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args);
        std::string line;
        // The arguments joined with spaces name the failing case in the messages, since the cases
        // carry no label.
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
        // A prefix compare. If the real error is shorter than the expected text, substr returns
        // the whole shorter string and the compare fails. An empty expected prefix matches
        // anything, so the OK cases need the exact check below.
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << line;
        // A successful command must write nothing at all to standard error, not merely start with
        // the empty expected text.
        if (c.status == MKI_OK) {
            EXPECT_EQ(run.err, "") << line;
        }
        // Every usage error, whatever its first line, must point the user to the help.
        if (c.status == MKI_USAGE) {
            EXPECT_NE(run.err.find("Try 'mkinstaller --help'"), std::string::npos) << line;
        }
    }
    // A failed pack left the earlier installer as it was.
    EXPECT_EQ(run_cli({"verify", f.installer}).status, MKI_OK);
}

// Unlike ExitCodesAndMessages, these cases compare the whole of standard error, so each usage
// message is pinned to exactly its line plus the help hint.
TEST(Cli, OptionFormsAndRepeats) {
    Fixture f;
    const std::string out = f.scratch / "forms.exe";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string err;  // all of standard error
    } cases[] = {
        {"--name=value for every value",
         {"pack", "--stub=" + f.stub, "--out=" + out, "--level=5", "--flags=1", "--block-size=1M", "--jobs=2",
          "--dict=64K", f.src},
         MKI_OK,
         ""},
        {"-- ends the options", {"pack", "--stub", f.stub, "--out", out, "--", f.src}, MKI_OK, ""},
        {"a repeated --out",
         {"pack", "--stub", f.stub, "--out", out, "--out", f.stub, f.src},
         MKI_USAGE,
         "mkinstaller: --out: given twice; give it once\nTry 'mkinstaller --help'.\n"},
        {"a repeated --stub",
         {"pack", "--stub", f.stub, "--stub=" + f.stub, "--out", out, f.src},
         MKI_USAGE,
         "mkinstaller: --stub: given twice; give it once\nTry 'mkinstaller --help'.\n"},
        {"a repeated --flags",
         {"pack", "--flags", "1", "--stub", f.stub, "--out", out, "--flags", "2", f.src},
         MKI_USAGE,
         "mkinstaller: --flags: given twice; give it once\nTry 'mkinstaller --help'.\n"},
        {"an empty --keep",
         {"pack", "--keep=", "--stub", f.stub, "--out", out, f.src},
         MKI_USAGE,
         "mkinstaller: --keep: is empty\nTry 'mkinstaller --help'.\n"},
        {"a --keep with an empty name",
         {"pack", "--stub", f.stub, "--out", out, "--keep", "data//menu.db", f.src},
         MKI_USAGE,
         "mkinstaller: --keep data//menu.db: has an empty name (two separators in a row, or one at its end)\n"
         "Try 'mkinstaller --help'.\n"},
        {"a repeated --keep-file",
         {"pack", "--stub", f.stub, "--out", out, "--keep-file", "a.txt", "--keep-file=b.txt", f.src},
         MKI_USAGE,
         "mkinstaller: --keep-file: given twice; give it once\nTry 'mkinstaller --help'.\n"},
        {"a switch with a value",
         {"pack", "--no-stored=yes", "--stub", f.stub, "--out", out, f.src},
         MKI_USAGE,
         "mkinstaller: --no-stored: takes no value\nTry 'mkinstaller --help'.\n"},
        {"an option after --",
         {"pack", "--stub", f.stub, "--out", out, "--", "--level"},
         MKI_FAILED,
         "mkinstaller: --level: cannot be packed: No such file or directory\n"},
        {"a missing SRC_DIR",
         {"pack", "--stub", f.stub, "--out", out, f.scratch / "none"},
         MKI_FAILED,
         "mkinstaller: " + f.scratch / "none" + ": cannot be packed: No such file or directory\n"},
        {"a file as SRC_DIR",
         {"pack", "--stub", f.stub, "--out", out, f.blocked},
         MKI_FAILED,
         "mkinstaller: " + f.blocked + ": is not a directory; SRC_DIR is a folder\n"},
        {"verify with --", {"verify", "--", f.installer}, MKI_OK, ""},
        {"extract's operands after --", {"extract", "--", f.installer, f.scratch / "dest"}, MKI_OK, ""},
    };
    // Every case packs to the same out path; the failing ones must give exactly the expected text,
    // with nothing added after it.
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.err;
        EXPECT_EQ(run.err, c.err) << c.what;
    }
    // A dictionary the format cannot say is rounded up, and the output says so.
    CliRun run = run_cli({"pack", "--stub", f.stub, "--out", out, "--dict", "5000", f.src});
    // Worked example: 5000 lies between 2^12 = 4096 and 3 x 2^11 = 6144, and 4096 is too small, so
    // the nearest size the format can hold is 6144.
    EXPECT_EQ(run.status, MKI_OK) << run.err;
    // rfind with a start position of 0 can only match at the very beginning, so comparing its
    // result with 0 is a starts-with check on standard output.
    EXPECT_EQ(run.out.rfind("--dict 5000: 5000 bytes, rounded up to 6144: LZMA stores a dictionary size of 2^n or "
                            "3 x 2^n bytes\n",
                            0),
              0u)
        << run.out;
    // 8K is 8192 = 2^13, a size the format already holds, so nothing is rounded and no note is
    // printed.
    EXPECT_EQ(run_cli({"pack", "--stub", f.stub, "--out", out, "--dict", "8K", f.src}).out.find("rounded"),
              std::string::npos);
}

// Each case gives the expected start of the output, one phrase that must appear, and one phrase
// from another command's help that must not. This shows each command prints only its own text.
TEST(Cli, EachCommandHasItsOwnHelp) {
    struct Case {
        std::vector<std::string> args;
        std::string start;
        const char* has;
        const char* lacks;
    } cases[] = {
        {{"pack", "--help"},
         "Usage: mkinstaller pack --stub STUB --out OUT [OPTIONS] SRC_DIR\n",
         "Checks before any work",
         "extract INSTALLER DIR"},
        {{"pack", "-h", "--level", "99"}, "Usage: mkinstaller pack --stub STUB", "--block-size", "list INSTALLER"},
        {{"list", "--help"}, "Usage: mkinstaller list INSTALLER\n", "Prints the block directory", "--block-size"},
        {{"verify", "-h"}, "Usage: mkinstaller verify INSTALLER\n", "Reads, decodes and walks", "--block-size"},
        {{"extract", "--help"},
         "Usage: mkinstaller extract INSTALLER DIR\n",
         "exactly as the installer does",
         "--flags"},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args);
        // Help is a success: status OK and a silent standard error, even in the case that adds the
        // invalid --level 99 after -h.
        EXPECT_EQ(run.status, MKI_OK) << c.args[0];
        EXPECT_EQ(run.err, "") << c.args[0];
        EXPECT_EQ(run.out.substr(0, c.start.size()), c.start) << run.out;
        EXPECT_NE(run.out.find(c.has), std::string::npos) << c.args[0];
        // Each command's own help still carries the exit-status section.
        EXPECT_NE(run.out.find("\nExit status:\n"), std::string::npos) << c.args[0];
        EXPECT_EQ(run.out.find(c.lacks), std::string::npos) << c.args[0];
    }
}

// Worked numbers from the rule in the comment below, counting 8 bytes per block with checksums. 8
// + 8 x 124 + 12 + 9 = 1021 fits under 1024, but 125 blocks make 1029. Without the 12-byte
// locator, 8 + 8 x 125 + 9 = 1017 fits and 126 makes 1025. At 4 bytes a block the limits double to
// 248 and 251 in the same way.
TEST(Cli, PackHelpStatesTheMostBlocksPackTakes) {
    // The tail holds 8 bytes, 4 a block (and 4 more with the checksum table), the manifest's locator (12) behind an
    // image that reads it, and the trailer (9), under 1024 bytes.
    const std::string help = run_cli({"pack", "--help"}).out;
    // The phrases are matched whole, line breaks and leading spaces included, so any change to the
    // wrapping of pack --help breaks this check.
    for (const char* line :
         {"                            made before the table existed; allows 248 blocks instead of 124\n"
          "                            (251 instead of 125 behind an image that reads no manifest)\n",
          "      file of 2 GiB or more; more blocks than the installer's tail holds: 124 blocks (248\n"
          "      with --no-checksums) behind an image that reads the manifest (revision 2 or later),\n"
          "      125 (251) behind an older one; more than 715827882 bytes unpacked in all; a\n"})
        EXPECT_NE(help.find(line), std::string::npos) << "pack --help lacks\n" << line << "\nin\n" << help;
}

// All three spellings must print the full general help, so each phrase is checked once per
// spelling.
TEST(Cli, HelpDocumentsEveryCommandOptionAndExitCode) {
    for (const char* spelling : {"--help", "help", "-h"}) {
        CliRun run = run_cli({spelling});
        EXPECT_EQ(run.status, MKI_OK);
        // The "\n  N " phrases look for each exit code's own line in the exit-status section.
        for (const char* word : {"pack --stub STUB --out OUT",
                                 "list INSTALLER",
                                 "verify INSTALLER",
                                 "extract INSTALLER DIR",
                                 "--flags",
                                 "--block-size",
                                 "--level",
                                 "--dict",
                                 "--end-marker",
                                 "--no-checksums",
                                 "--no-stored",
                                 "--jobs N",
                                 "--allow-missing-programs",
                                 "at most 259 UTF-16 units",
                                 "at most 247",
                                 "takes at most 231 units and a folder's 219",
                                 "(28 units",
                                 "CONIN$, CONOUT$",
                                 "Unicode 14.0.0",
                                 "256K, 1M, 2M, 4M, 4M, 8M,\n      8M, 16M, 32M; level 9: 128M",
                                 "installing needs about N\n      MiB of memory",
                                 "\n        jitong-setup payload reader 3: lzma stored manifest keep\n",
                                 "--keep PATTERN",
                                 "--keep-file FILE",
                                 "\n  0 ",
                                 "\n  1 ",
                                 "--version",
                                 "not a Windows program",
                                 "already an installer: pass its program image",
                                 "a program image from an older build that cannot read\n  stored blocks",
                                 "FIFO",
                                 "must not lie in SRC_DIR",
                                 "WriteConsoleW",
                                 "UTF-8",
                                 "remove-signature",
                                 "\n  2 ",
                                 "\n  64 "})
            EXPECT_NE(run.out.find(word), std::string::npos) << spelling << " lacks " << word;
    }
    // The product's names as the tool shows them, in UTF-8.
    const std::string help = run_cli({"--help"}).out;
    // The literals are UTF-8, so the help must print these names as UTF-8 bytes; a single-byte
    // code page on output would fail the find.
    for (const char* word : {u8"C:\\Program Files (x86)\\霁桐餐饮\\", u8"霁桐收银端.exe", u8"霁桐餐饮服务.exe",
                             u8"Ω.txt and ω.txt, Д and д, Ａ and ａ"})
        EXPECT_NE(help.find(word), std::string::npos) << "help lacks " << word;
}

// Each case extracts into the same directory, which already holds a folder named a.txt. The test
// checks that standard error names the path and the reason, and that nothing already installed
// changes.
TEST(Cli, ExtractNamesWhatFailedAndWhy) {
    Fixture f;
    const std::string sep(1, native_separator());
    // Writes an installer holding one encoded block of the given record stream behind a bare
    // two-byte image, and returns its path.
    auto installer_of = [&](const char* name, const std::vector<uint8_t>& stream) {
        const std::string path = f.scratch / name;
        write_file_bytes(path, build_installer(bytes_of("MZ"), {encode(stream)}, uint32_t(stream.size()), 0));
        return path;
    };
    // A hand-made byte stream that the engine must report as a record stream cut short.
    const std::string cut = installer_of("cut.exe", {1, 0, 2, '\\', 'd'});
    // Without a manifest nothing is known before the blocks: the engine meets the obstacle and names it.
    const std::string plain = installer_of("plain.exe", stream_of({{"\\a.txt", "alpha"}}));
    // The second name climbs above the install directory through ".." parts, so the engine must
    // refuse it as unsafe.
    const std::string unsafe = installer_of("unsafe.exe", stream_of({{"\\d", nullptr}, {"\\d\\..\\..\\x.txt", "x"}}));
    std::vector<uint8_t> undecodable =
        build_installer(bytes_of("MZ"), {encode(stream_of({{"\\a.txt", "alpha"}}))}, 20, 0);
    // XOR with 0xFF flips every bit, so a byte that must be 0 becomes nonzero and the block cannot
    // decode.
    undecodable[2 + 9] ^= 0xFF;  // the first byte of the LZMA data must be 0
    write_file_bytes(f.scratch / "undecodable.exe", undecodable);
    // A folder where the first file goes: without a manifest nothing finds it before the commit, which moves nothing.
    const std::string into = f.scratch / "into";
    // create_directories makes the folder a.txt inside into, standing where the first file of
    // every installer here should go.
    fs::create_directories(fs::path(into) / "a.txt");
    struct Case {
        const char* what;
        std::string installer;
        std::string start, end;  // of standard error; the system's own words lie between them
    } cases[] = {
        {"a folder where a file goes, met at the commit", plain, "mkinstaller: " + into + sep + "a.txt: cannot be moved into place: ",
         "; the installed files are unchanged\n"},
        {"the same folder in the way, found by the pre-flight", f.installer,
         "mkinstaller: " + into + sep +
             "a.txt: in the way: a file where a folder goes, or a folder where a file "
             "goes; the installed files are unchanged\n",
         ""},
        {"a stream cut short", cut,
         "mkinstaller: " + cut +
             ": block 0: damaged record stream: record stream cut short (a record runs past the "
             "end, or no end record); the installed files are unchanged\n",
         ""},
        {"an unsafe name", unsafe,
         "mkinstaller: " + unsafe +
             ": block 0: damaged record stream: unsafe name (would write outside the install "
             "directory) (\\d\\..\\..\\x.txt); the installed files are unchanged\n",
         ""},
        {"a block that does not decode", f.scratch / "undecodable.exe",
         "mkinstaller: " + f.scratch / "undecodable.exe" +
             ": block 0: does not decode (damaged data, or out of memory); the installed files are unchanged\n",
         ""},
    };
    for (const Case& c : cases) {
        // The same into directory is reused by every case, which only works because no case may
        // change it.
        CliRun run = run_cli({"extract", c.installer, into});
        EXPECT_EQ(run.status, MKI_FAILED) << c.what;
        // This guard must run before the substr calls below: with a shorter error, err.size() -
        // end.size() would wrap round as an unsigned value and substr would throw. ASSERT stops
        // the test first.
        ASSERT_GE(run.err.size(), c.start.size() + c.end.size()) << c.what << ": " << run.err;
        EXPECT_EQ(run.err.substr(0, c.start.size()), c.start) << c.what;
        EXPECT_EQ(run.err.substr(run.err.size() - c.end.size()), c.end) << c.what;
        // With no system reason expected, start holds the whole message, so an exact match is
        // required.
        if (c.end.empty()) {
            EXPECT_EQ(run.err, c.start) << c.what;
        } else {
            // Strictly greater means some text from the system really sits between the two fixed
            // parts.
            EXPECT_GT(run.err.size(), c.start.size() + c.end.size()) << c.what << ": the system's reason";
        }
        // The blocking folder still stands after every case, which shows nothing was moved and
        // keeps the next case's obstacle in place.
        EXPECT_TRUE(dir_exists(into + sep + "a.txt")) << c.what;
    }
}

// Unlike the commit failures above, this refusal comes before anything is made, so the destination
// itself must not exist afterwards.
TEST(Cli, ExtractChecksBeforeItWrites) {
    // The installer's pre-flight, by the manifest: each refusal names its path and writes nothing.
    Fixture f;
    const std::string sep(1, native_separator());
    // One component longer than any system takes (Linux: 255 bytes; Windows: 259 units for a whole path).
    const std::string too_long = f.scratch / "dest" + sep + std::string(300, 'x');
    struct Case {
        const char* what;
        std::string dest;
        std::string err;
    } cases[] = {
        {"a destination too long for the system", too_long,
         "mkinstaller: " + too_long +
             ": path too long for the system, or a name with no form on this system; "
             "nothing was installed\n"},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli({"extract", f.installer, c.dest});
        EXPECT_EQ(run.status, MKI_FAILED) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        // No trace output and no created dest directory show the pre-flight ran before any write.
        EXPECT_EQ(run.out, "") << c.what << ": nothing traced, nothing made";
        EXPECT_FALSE(dir_exists(f.scratch / "dest")) << c.what;
    }
}

// extract_installer is called directly, not through run_cli, so gtest's capture of both streams
// can check where each kind of output goes.
TEST(Cli, ExtractTracesOnStdoutAndDrawsTheBarOnStderr) {
    Fixture f;
    const std::string dest = f.scratch / "dest";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Capture begins before the call and ends right after it; any other output in that window
    // would mix into the checks.
    const int status = extract_installer(f.installer.c_str(), dest.c_str(), true);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, MKI_OK);
    EXPECT_EQ(read_tree(dest), read_tree(f.src));
    EXPECT_NE(out.find("start dec\n"), std::string::npos);
    // "extra end\n" is 10 characters, so the trace must end with exactly that record.
    EXPECT_EQ(out.substr(out.size() - 10), "extra end\n");
    EXPECT_EQ(out.find('['), std::string::npos) << "no bar in the trace";
    // A full bar is 40 '#' marks and 100.0%; it must be the last thing on standard error.
    const std::string full = "[" + std::string(40, '#') + "] 100.0%\n";
    ASSERT_GE(err.size(), full.size());
    EXPECT_EQ(err.substr(err.size() - full.size()), full);
}

// With progress set directly on PackOptions the bar is drawn into captured stderr. The run_cli
// pack below, whose stderr is not a terminal, draws none.
TEST(Cli, PackDrawsTheBarWithBytesAndRateOnATerminalOnly) {
    Fixture f;
    PackOptions options;
    options.stub = f.stub;
    options.out = f.scratch / "again.exe";
    options.source = f.src;
    options.progress = true;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Standard output is captured and thrown away only so that the capture calls stay paired.
    pack_installer(options);
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // The tree is a few bytes, so both byte counts round to 0.0 MiB; the rate that follows varies,
    // so only the fixed text around it is checked.
    const std::string full = "[" + std::string(40, '#') + "] 100.0%  0.0 MiB in, 0.0 MiB out, ";
    const size_t last = err.rfind(full);
    ASSERT_NE(last, std::string::npos) << err;
    // " MiB/s\n" is 7 characters, so the bar's last line must end with the rate unit.
    EXPECT_EQ(err.substr(err.size() - 7), " MiB/s\n") << err;
    // Through the command line, whose stderr is no terminal here: no bar.
    CliRun run = run_cli({"pack", "--stub", f.stub, "--out", f.scratch / "third.exe", f.src});
    EXPECT_EQ(run.status, MKI_OK);
    EXPECT_EQ(run.err, "");
}

TEST(Cli, VersionIsTheToolsOwn) {
    CliRun run = run_cli({"--version"});
    EXPECT_EQ(run.status, MKI_OK);
    // The whole output is compared, so any change to the version string must update this test.
    EXPECT_EQ(run.out, "mkinstaller 1.3.0\n");
}

#ifdef MKINSTALLER_EXE
// The program passes the commands' exit status through and writes where the commands write.
TEST(Cli, TheBuiltProgram) {
    Fixture f;
    // Each call runs the built program through the shell with both streams sent to out.txt and
    // err.txt. The file names are appended straight onto the scratch path string, and every path
    // is single-quoted for the shell.
    auto run = [&](const std::string& args) {
        const std::string command = std::string("'") + MKINSTALLER_EXE + "' " + args + " >'" + f.scratch.path() +
                                    "out.txt' 2>'" + f.scratch.path() + "err.txt'";
        const int raw = std::system(command.c_str());
        // system returns a raw wait status. WIFEXITED and WEXITSTATUS take the exit code out of
        // it, and any run that ended by a signal becomes -1, which matches no code.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    };
    EXPECT_EQ(run("--help"), MKI_OK);
    const std::vector<uint8_t> help = read_file(f.scratch / "out.txt");
    EXPECT_NE(std::string(help.begin(), help.end()).find("extract INSTALLER DIR"), std::string::npos);
    EXPECT_EQ(run(""), MKI_USAGE);
    EXPECT_EQ(run("verify '" + f.stub + "'"), MKI_DAMAGED);
    // The "/sub" here is written by hand where the run_cli cases use native_separator, so this
    // line assumes a POSIX shell and paths.
    EXPECT_EQ(run("extract '" + f.installer + "' '" + f.blocked + "/sub'"), MKI_FAILED);
    EXPECT_EQ(run("pack --stub '" + f.stub + "' --out '" + f.scratch / "again.exe" + "' '" + f.src + "'"), MKI_OK);
    // Packing the same tree with the same stub must give a byte-identical installer, so pack
    // output is deterministic across runs.
    EXPECT_EQ(read_file(f.scratch / "again.exe"), read_file(f.installer));
    EXPECT_EQ(run("extract '" + f.scratch / "again.exe" + "' '" + f.scratch / "dest" + "'"), MKI_OK);
    // A round trip through the built program: extracting the fresh installer gives back exactly
    // the source tree.
    EXPECT_EQ(read_tree(f.scratch / "dest"), read_tree(f.src));
}
#endif
