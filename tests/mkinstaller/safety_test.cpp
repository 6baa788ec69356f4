// What the tool does with harmful input: destinations, outputs that are inputs, links, special files, damaged images.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "exit_codes.h"
#include "host.h"
#include "program_image.h"
#include "support/test_support.h"
#include "tree_fixture.h"

#ifdef MKINSTALLER_EXE
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#endif

namespace fs = std::filesystem;

namespace {

// Sets up one packed installer for a test: writes the tree under src, makes a stub in the same
// scratch folder and runs pack once. The members initialise in declaration order, so scratch must
// stay first, because src and installer are built from its path.
struct Packed {
    ScratchDir scratch;
    std::string src = scratch / "src";
    std::string stub;
    std::string installer = scratch / "setup.exe";

    explicit Packed(const Tree& tree = {{"a.txt", "alpha"}, {"d/b.txt", "beta"}}) {
        write_tree(src, tree);
        // The stub sits directly under the scratch folder. The "the stub by another path" case
        // below relies on this when it reaches it as src/../stub.exe.
        stub = make_stub(fs::path(scratch.path()));
        CliRun run = run_cli({"pack", "--stub", stub, "--out", installer, ALLOW_MISSING_PROGRAMS, src});
        // A pack that fails here is reported, but the test still goes on, so later checks show
        // what was left behind.
        EXPECT_EQ(run.status, MKI_OK) << run.err;
    }
};

std::string text_of(const std::string& path) {
    // Copies the raw bytes into a string, so zero bytes survive and whole contents compare with
    // readable failure output.
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Files whose names begin with prefix in dir: temporaries left behind.
std::vector<std::string> starting_with(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& name : list_tree(dir))
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    return found;
}

}  // namespace

// extract must refuse an empty DIR, a regular file, or any path under a regular file, with the
// exact status and message and without writing anything. It must then install into an existing
// folder and into a folder three levels from existing.
TEST(Extract, DestinationMustBeAFolderThatIsOrCanBeMade) {
    Packed p;
    // Expected paths are joined with the platform's own separator, so they match the text the tool
    // prints.
    const std::string sep(1, native_separator());
    const std::string file = p.scratch / "afile";
    // A regular file stands where a folder is asked for; its contents are checked afterwards to
    // prove extract neither truncated nor replaced it.
    write_file_bytes(file, bytes_of("keep"));
    struct Case {
        const char* what;
        std::string dir;
        int status;
        std::string err;  // all of standard error
    } cases[] = {
        {"empty", "", MKI_USAGE,
         "mkinstaller: '': an empty DIR names no folder; extract installs only into a folder it is given\n"},
        {"a file", file, MKI_FAILED,
         "mkinstaller: " + file + ": is not a directory; extract installs into a directory\n"},
        {"below a file", file + sep + "sub", MKI_FAILED,
         "mkinstaller: " + file + sep + "sub: cannot be created: " + file + " is not a directory\n"},
        {"deep below a file", file + sep + "x" + sep + "y", MKI_FAILED,
         "mkinstaller: " + file + sep + "x" + sep + "y: cannot be created: " + file + " is not a directory\n"},
    };
    // A snapshot of the whole scratch tree. Comparing it afterwards proves that no folder, such as
    // afile/x, was half made by a refused run.
    const std::vector<std::string> before = list_tree(p.scratch.path());
    for (const Case& c : cases) {
        // The "empty" case passes an empty argument, not a missing one, so the tool must reject ""
        // itself.
        CliRun run = run_cli({"extract", p.installer, c.dir});
        EXPECT_EQ(run.status, c.status) << c.what;
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.out, "") << c.what << ": nothing installed";
    }
    EXPECT_EQ(list_tree(p.scratch.path()), before) << "nothing written";
    EXPECT_EQ(text_of(file), "keep");

    // A folder that exists, and one made with its parents.
    for (const std::string& dir : {p.scratch / "made", p.scratch / "new" + sep + "deep" + sep + "dest"}) {
        // Only "made" is created beforehand; new/deep/dest is left for extract to create with its
        // parents.
        if (dir == p.scratch / "made") fs::create_directory(dir);
        CliRun run = run_cli({"extract", p.installer, dir});
        EXPECT_EQ(run.status, MKI_OK) << dir << ": " << run.err;
        // The installed tree must match the source byte for byte, wherever the destination was.
        EXPECT_EQ(read_tree(dir), read_tree(p.src)) << dir;
    }
}

// pack must refuse an --out that is the same file as something it reads. That covers the stub by
// its own name, through a ".." path, or via a hard link, and a tree file via a hard link. No read
// file may change and no temporary may be left.
TEST(Output, IsNeverTheStubOrAnInputUnderAnotherName) {
    Packed p;
    const std::string sep(1, native_separator());
    const std::string stub_bytes_before = text_of(p.stub);
    // This path goes into src and back up through "..", so it names the same stub file with
    // different text; comparing the strings alone would miss it.
    const std::string spelled = p.scratch / "src" + sep + ".." + sep + "stub.exe";
    const std::string linked = p.scratch / "hard-stub.exe";
    const std::string linked_input = p.scratch / "hard-input.exe";
    std::error_code ec;
    // The error_code overload keeps a file system without hard links from throwing; have_links
    // records whether the first link could be made.
    fs::create_hard_link(p.stub, linked, ec);
    const bool have_links = !ec;
    fs::create_hard_link(p.src + sep + "a.txt", linked_input, ec);
    struct Case {
        const char* what;
        std::string out;
        std::string input;  // what OUT is said to be
    } cases[] = {
        {"the stub's own name", p.stub, p.stub},
        {"the stub by another path", spelled, p.stub},
        {"a hard link to the stub", linked, p.stub},
        {"a hard link to a file of the tree", linked_input, p.src + sep + "a.txt"},
    };
    for (const Case& c : cases) {
        // Without hard links, only the two cases that need none are run; the link cases would
        // otherwise name ordinary new files.
        if (!have_links && c.out != p.stub && c.out != spelled) continue;  // no hard links on this file system
        CliRun run = run_cli({"pack", "--stub", p.stub, "--out", c.out, ALLOW_MISSING_PROGRAMS, p.src});
        EXPECT_EQ(run.status, MKI_FAILED) << c.what;
        // OUT is quoted as given and the input as pack received it, so the ".." case reports its
        // spelled path against p.stub.
        EXPECT_EQ(run.err, "mkinstaller: " + c.out + ": is the same file as " + c.input +
                               ", which pack reads; write the installer to another file\n")
            << c.what;
        EXPECT_EQ(run.out, "") << c.what;
    }
    EXPECT_EQ(text_of(p.stub), stub_bytes_before);
    EXPECT_EQ(text_of(p.src + sep + "a.txt"), "alpha");
    // The prefix has no suffix, so any temporary named after the stub counts as left behind.
    EXPECT_EQ(starting_with(p.scratch.path(), "stub.exe.partial"), std::vector<std::string>{});
}

// create_new_file must fail with EEXIST on any name that already exists, even a symbolic link to a
// file or a dangling link, without following it. A link planted beside the installer must not
// divert pack either.
TEST(Output, TemporaryIsCreatedOnlyWhereNothingIs) {
    ScratchDir scratch;
    const std::string victim = scratch / "victim.txt", link = scratch / "link";
    write_file_bytes(victim, bytes_of("precious"));
    // errno is cleared so that EEXIST can only have come from this call.
    errno = 0;
    EXPECT_EQ(create_new_file(victim), nullptr) << "a file that is there";
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(text_of(victim), "precious");
    std::error_code ec;
    fs::create_symlink(victim, link, ec);
    if (ec) GTEST_SKIP() << "no symbolic links here";
    fs::create_symlink(scratch / "nowhere", scratch / "dangling", ec);
    // Through the dangling link, a create that followed links would make "nowhere"; the check
    // after the loop proves it did not.
    for (const std::string& path : {link, scratch / "dangling"}) {
        errno = 0;
        FILE* file = create_new_file(path);
        EXPECT_EQ(file, nullptr) << path;
        EXPECT_EQ(errno, EEXIST) << path;
        // This is closed only if the call unexpectedly succeeded, so a failed expectation does not
        // leak the handle.
        if (file) fclose(file);
    }
    EXPECT_EQ(text_of(victim), "precious");
    EXPECT_FALSE(file_exists(scratch / "nowhere")) << "not created through the dangling link";

    // A link planted where older versions put their temporary does not lead pack anywhere.
    Packed p;
    // The link points at victim. pack's own temporaries carry a "-" and more after ".partial" (see
    // the wait in the interruption test), so pack must create a fresh name rather than write
    // through this one.
    fs::create_symlink(victim, p.installer + ".partial", ec);
    CliRun run = run_cli({"pack", "--stub", p.stub, "--out", p.installer, ALLOW_MISSING_PROGRAMS, p.src});
    EXPECT_EQ(run.status, MKI_OK) << run.err;
    EXPECT_EQ(text_of(victim), "precious");
    // verify proves the installer written beside the planted link is whole.
    EXPECT_EQ(run_cli({"verify", p.installer}).status, MKI_OK);
}

// Special files must be rejected by their type before any read. Opening a FIFO for reading blocks
// until a writer appears, and /dev/zero never ends. verify, list and extract exit with
// MKI_DAMAGED; pack exits with MKI_FAILED.
TEST(SpecialFiles, AreRefusedWithoutBeingRead) {
    Packed p;
    const std::string fifo = p.scratch / "pipe.exe";
    // The test is skipped where a named pipe cannot be made.
    if (!make_fifo(fifo)) GTEST_SKIP() << "no named pipes here";
    const std::string zero = "/dev/zero";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"verify", fifo},
         MKI_DAMAGED,
         "mkinstaller: " + fifo + ": is a FIFO (named pipe); an installer is a regular file\n"},
        {{"list", zero}, MKI_DAMAGED, "mkinstaller: /dev/zero: is a device; an installer is a regular file\n"},
        {{"extract", fifo, p.scratch / "out"},
         MKI_DAMAGED,
         "mkinstaller: " + fifo + ": is a FIFO (named pipe); an installer is a regular file\n"},
        {{"verify", p.src},
         MKI_DAMAGED,
         "mkinstaller: " + p.src + ": is a directory; an installer is a regular file\n"},
        {{"pack", "--stub", zero, "--out", p.scratch / "o.exe", ALLOW_MISSING_PROGRAMS, p.src},
         MKI_FAILED,
         "mkinstaller: /dev/zero: is a device; pack reads only regular files\n"},
        {{"pack", "--stub", fifo, "--out", p.scratch / "o.exe", ALLOW_MISSING_PROGRAMS, p.src},
         MKI_FAILED,
         "mkinstaller: " + fifo + ": is a FIFO (named pipe); pack reads only regular files\n"},
    };
    for (const Case& c : cases) {
        CliRun run = run_cli(c.args);
        // The subcommand and its first operand identify the case in a failure message.
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(run.err, c.err) << c.args[0];
    }
    // The extract from a FIFO must not have created its destination folder.
    EXPECT_FALSE(file_exists(p.scratch / "out"));
    // The two refused packs must leave neither o.exe nor any temporary of it.
    EXPECT_EQ(starting_with(p.scratch.path(), "o.exe"), std::vector<std::string>{});
}

// Every unreadable file in the tree must appear in one report, given before any block is
// compressed; no output file or temporary may remain.
TEST(Pack, ReportsEveryUnreadableFileTogetherBeforeCompressing) {
    ScratchDir scratch;
    const std::string src = scratch / "src";
    write_tree(src, {{"a.txt", "alpha"}, {"d/b.txt", "beta"}, {"d/c.txt", "gamma"}});
    const std::string sep(1, native_separator());
    const std::string b = src + sep + "d" + sep + "b.txt", c = src + sep + "d" + sep + "c.txt";
    // perms::none clears every permission bit, so an ordinary owner can no longer open the two
    // files.
    fs::permissions(b, fs::perms::none);
    fs::permissions(c, fs::perms::none);
    // If the file still opens, this user bypasses permission checks. Owner access is restored
    // before skipping.
    if (FILE* readable = fopen(b.c_str(), "rb")) {
        fclose(readable);
        fs::permissions(b, fs::perms::owner_all);
        fs::permissions(c, fs::perms::owner_all);
        GTEST_SKIP() << "this user reads files without permission (root)";
    }
    const std::string out = scratch / "setup.exe";
    CliRun run =
        run_cli({"pack", "--stub", make_stub(fs::path(scratch.path())), "--out", out, ALLOW_MISSING_PROGRAMS, src});
    // Access is restored right after the run and before any check, so the files are readable again
    // whatever the checks find.
    fs::permissions(b, fs::perms::owner_all);
    fs::permissions(c, fs::perms::owner_all);
    EXPECT_EQ(run.status, MKI_FAILED);
    // The header counts the problems ("2 problems"), then each file follows on its own line
    // indented by two spaces, b before c. "Permission denied" is the standard text for EACCES.
    EXPECT_EQ(run.err, "mkinstaller: " + src +
                           ": 2 problems with the tree; Windows could not install it as it is:\n  " + b +
                           ": cannot be read: Permission denied\n  " + c + ": cannot be read: Permission denied\n");
    // Block lines go to standard output, so empty output shows that compression never began.
    EXPECT_EQ(run.out, "") << "no block was packed";
    EXPECT_EQ(starting_with(scratch.path(), "setup.exe"), std::vector<std::string>{});
}

// A bad stub and a bad tree must both be reported in one run, the stub first, instead of stopping
// at the first problem.
TEST(Pack, ReportsTheStubAndTheTreeTogether) {
    ScratchDir scratch;
    const std::string src = scratch / "src";
    write_tree(src, {{"a.txt", "alpha"}});  // without the cashier program
    const std::string stub = scratch / "empty.exe";
    write_file_bytes(stub, {});
    const std::string out = scratch / "setup.exe";
    // This run leaves out ALLOW_MISSING_PROGRAMS, so the file the tree lacks is counted as a
    // problem.
    CliRun run = run_cli({"pack", "--stub", stub, "--out", out, src});
    EXPECT_EQ(run.status, MKI_FAILED);
    const std::string first = "mkinstaller: " + stub + ": not a Windows program: the file is empty\n";
    const std::string second = "mkinstaller: " + src +
                               ": 1 problem with the tree; Windows could not install it as it is:\n  " + src +
                               native_separator() + CASHIER_UTF8 + ": is missing; ";
    // The stub message is compared exactly. The tree message is compared only up to "is missing;
    // ", because the rest of that line is not checked.
    EXPECT_EQ(run.err.substr(0, first.size()), first) << run.err;
    EXPECT_EQ(run.err.substr(first.size(), second.size()), second) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(starting_with(scratch.path(), "setup.exe"), std::vector<std::string>{});
}

// verify must reject each kind of damage to the first 512 bytes with its own message, and must
// catch every single-byte change there. A CheckSum of 0 must pass, with a warning that bytes
// outside the blocks go unchecked.
TEST(Verify, ChecksTheProgramImageAndTheWholeFile) {
    Packed p(Tree{{"a.txt", "alpha"}, {"d/b.txt", std::string(300, 'b')}});
    const std::vector<uint8_t> good = read_file(p.installer);
    // The stand-in image: PE header at 0x80, optional header at 0x98, CheckSum at 0xD8, section table at 0x178,
    // the reader mark at 0x1C0.
    using Edit = std::function<void(std::vector<uint8_t>&)>;
    // The edits follow the PE layout. e_lfanew is the little-endian field at 0x3C holding 0x80, so
    // 0x10 in its high byte 0x3D gives 0x1080. The magic's high byte 0x99 set to 0x07 gives 0x70B.
    // NumberOfSections is the word at 0x86.
    const std::string image = "the program image (the first 512 bytes) ";
    struct Case {
        const char* what;
        Edit edit;
        std::string reason;  // after "mkinstaller: FILE: "; a prefix when it does not end in a newline
    } cases[] = {
        {"MZ overwritten",
         [](std::vector<uint8_t>& b) {
             b[0] = 'X';
             b[1] = 'X';
         },
         image + "does not begin with \"MZ\": it is no Windows program; the installer would not run\n"},
        {"header pointer past the image", [](std::vector<uint8_t>& b) { b[0x3D] = 0x10; },
         image + "has its PE header pointer (0x1080) outside it; the installer would not run\n"},
        {"PE signature broken", [](std::vector<uint8_t>& b) { b[0x81] = 'X'; },
         image + "has no \"PE\\0\\0\" where its header pointer leads (0x80); the installer would not run\n"},
        {"optional header magic", [](std::vector<uint8_t>& b) { b[0x99] = 0x07; },
         image + "has an optional header of magic 0x70B, neither PE32 (0x10B) nor PE32+ (0x20B); the installer would "
                 "not run\n"},
        {"no sections", [](std::vector<uint8_t>& b) { b[0x86] = 0; },
         image + "has no sections; the installer would not run\n"},
        {"section data past the image",
         [](std::vector<uint8_t>& b) {
             // In the section header, byte 16 is the low byte of SizeOfRawData (0x10) and byte 21
             // the second byte of PointerToRawData (0x0200). As the message expects, the data then
             // spans 0x200 to 0x210, past the 512-byte image.
             b[0x178 + 16] = 0x10;
             b[0x178 + 21] = 0x02;
         },
         image + "is shorter than its section 0 (.text), whose data runs from 0x200 to 0x210; the installer would not "
                 "run\n"},
        {"a byte of the filler", [](std::vector<uint8_t>& b) { b[0x1F0] ^= 0x01; }, "the PE checksum field says "},
        {"the checksum field", [](std::vector<uint8_t>& b) { b[0xD9] ^= 0x40; }, "the PE checksum field says "},
        {"the reader mark", [](std::vector<uint8_t>& b) { b[0x1C0] = 'J'; },
         "block 0 is stored, but the program image lacks the reader mark (\"jitong-setup payload reader \" and a "
         "revision): the installer would refuse it as damaged\n"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> damaged = good;
        // Each case damages a fresh copy of the good installer, so exactly one edit is tested at a
        // time.
        c.edit(damaged);
        const std::string path = p.scratch / "damaged.exe";
        ASSERT_TRUE(write_file_bytes(path, damaged));
        CliRun run = run_cli({"verify", path});
        EXPECT_EQ(run.status, MKI_DAMAGED) << c.what;
        const std::string expected = "mkinstaller: " + path + ": " + c.reason;
        // When the reason ends in a newline, all of stderr must equal it (npos). Otherwise only
        // its first expected.size() characters are compared, as for the two "the PE checksum field
        // says " cases, whose tail is not given here.
        EXPECT_EQ(run.err.substr(0, expected.back() == '\n' ? std::string::npos : expected.size()), expected) << c.what;
    }
    // The whole file's checksum catches any changed byte of the image, every one of them tried.
    size_t missed = 0;
    // Each of the 512 bytes is flipped by 0x20 in turn, and every resulting file must fail verify.
    // The count gives one failure line instead of one per missed byte.
    for (size_t at = 0; at < 512; ++at) {
        std::vector<uint8_t> damaged = good;
        damaged[at] ^= 0x20;
        const std::string path = p.scratch / "damaged.exe";
        ASSERT_TRUE(write_file_bytes(path, damaged));
        if (run_cli({"verify", path}).status == MKI_OK) ++missed;
    }
    EXPECT_EQ(missed, 0u);
    // A checksum field of 0 is no checksum: verify says so and passes what the payload's checks pass.
    std::vector<uint8_t> unset = good;
    // Bytes 0xD8 to 0xDB are the CheckSum field; zeroing all four means that no PE checksum is
    // recorded.
    std::fill(unset.begin() + 0xD8, unset.begin() + 0xDC, 0);
    const std::string path = p.scratch / "unset.exe";
    ASSERT_TRUE(write_file_bytes(path, unset));
    CliRun run = run_cli({"verify", path});
    EXPECT_EQ(run.status, MKI_OK) << run.err;
    EXPECT_EQ(run.out, path +
                           ": ok: 2 blocks, 1 directories, 2 files, 340 bytes unpacked, flags 192; PE checksum 0, "
                           "so changed bytes outside the blocks go unnoticed\n");
}

// The checksum adds the little-endian 16-bit words, folding each carry back into the low 16 bits,
// reads the 4 bytes at field as zero, then adds the length. For example, bytes 01 02 03 give
// 0x0201 + 0x0003 = 0x0204, plus 3. For FF FF FF FF 02 00, 0xFFFF + 0xFFFF = 0x1FFFE folds to
// 0xFFFF; adding 0x0002 gives 0x10001, which folds to 0x0002, plus 6.
TEST(PeChecksum, AddsLittleEndianWordsWithTheCarryFoldedThenTheLength) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t field;
        uint32_t expected;
    } cases[] = {
        {"an odd last byte is a word's low byte", {0x01, 0x02, 0x03}, 100, 0x0204 + 3},
        {"the carry comes back", {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00}, 100, 0x0002 + 6},
        {"the field counts as zero", {0x10, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x01, 0x00}, 2, 0x0011 + 8},
        {"nothing", {}, 0, 0},
    };
    for (const Case& c : cases) {
        PeChecksum whole(c.field);
        // The data is split at half its size: 1 and 2 bytes for three, 3 and 3 for six. The first
        // call thus ends inside a word, which proves that add carries an odd byte over to the next
        // call.
        whole.add(c.bytes.data(), c.bytes.size() / 2);
        whole.add(c.bytes.data() + c.bytes.size() / 2, c.bytes.size() - c.bytes.size() / 2);
        EXPECT_EQ(whole.value(), c.expected) << c.what;
    }
}

#ifdef MKINSTALLER_EXE
namespace {

// Starts the built tool with stdout and stderr in out_file and out_file.err, every signal at its default action
// whatever this process ignores, and no core dumped; in_child (when set) then changes what it needs.
pid_t start(const std::vector<std::string>& args, const std::string& out_file,
            const std::function<void()>& in_child = nullptr) {
    // The child builds argv, resets its signals, disables core files, redirects its output, runs
    // in_child, then execs. The parent gets the pid, or -1 if fork failed.
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv = {const_cast<char*>(MKINSTALLER_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Ignored signals stay ignored across exec, so each one is set back to its default. The
        // calls for SIGKILL and SIGSTOP just fail.
        for (int s = 1; s < NSIG; ++s) signal(s, SIG_DFL);
        const struct rlimit no_core = {0, 0};
        // A core size limit of 0 keeps deaths by SIGQUIT, SIGABRT or SIGSEGV from writing core
        // files into the working folder.
        setrlimit(RLIMIT_CORE, &no_core);
        FILE* out = freopen(out_file.c_str(), "w", stdout);
        // stderr is redirected only once stdout has been, so the two logs always come as a pair.
        if (out) freopen((out_file + ".err").c_str(), "w", stderr);
        // This runs after the defaults and the redirections, so it can override either: ignore
        // SIGPIPE, or point stdout at a pipe.
        if (in_child) in_child();
        execv(MKINSTALLER_EXE, argv.data());
        // Reached only when exec fails. _exit avoids running exit handlers and flushing stdio
        // buffers copied from the test process.
        _exit(127);
    }
    return pid;
}

// "signal N" for a status that ended by a signal, "exit N" otherwise.
std::string how_ended(int status) {
    // Turning the status into text gives EXPECT_EQ a readable difference, such as "exit 0" against
    // "signal 13".
    return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                               : "exit " + std::to_string(WEXITSTATUS(status));
}

}  // namespace

TEST(Pack, AnInterruptionRemovesTheTemporaryAndKeepsTheOldOutput) {
    Packed p;
    // Enough data that LZMA at level 9 on one thread is still busy when the signal comes.
    const std::vector<uint8_t> noise = random_bytes(24 << 20, 11);
    write_file_bytes(p.src + "/noise.bin", noise);
    const std::string old = text_of(p.installer);
    // The interruptions, and every other signal another program may send that ends a process (a crash's too, but
    // where a sanitizer's handler has it: pack leaves a handler that is there alone).
    for (int signal_number :
         {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGABRT, SIGSEGV, SIGRTMIN + 1}) {
        if (SHADOW_MEMORY && signal_number == SIGSEGV) continue;
        // Each round packs over the same installer, so "old" must survive every signal in turn.
        const pid_t pid = start({"pack", "--stub", p.stub, "--out", p.installer, "--no-stored", "--jobs", "1",
                                 ALLOW_MISSING_PROGRAMS, p.src},
                                p.scratch / "log.txt");
        ASSERT_GT(pid, 0);
        // Waits for the temporary to appear (no time limit: the test is about what happens after).
        while (starting_with(p.scratch.path(), "setup.exe.partial-").empty()) usleep(1000);
        kill(pid, signal_number);
        int status = 0;
        waitpid(pid, &status, 0);
        // pack must end by the same signal, not by a normal exit, so its caller sees how it
        // stopped.
        EXPECT_EQ(how_ended(status), "signal " + std::to_string(signal_number));
        // Without the dash, the prefix catches both the temporary and any planted ".partial" file.
        EXPECT_EQ(starting_with(p.scratch.path(), "setup.exe.partial"), std::vector<std::string>{}) << signal_number;
        EXPECT_EQ(text_of(p.installer), old) << signal_number;
    }
}

TEST(Pack, AReaderOfItsOutputGoneEndsItAsSIGPIPEDoesWithoutTheTemporary) {
    // 124 blocks: their lines fill stdout's buffer, which goes to the pipe about half way through the blocks.
    Tree tree;
    // This gives 124 one-byte files, f1000 to f1123; the equal-width numbers keep the names in
    // numeric order.
    for (int i = 0; i < 124; ++i) tree["f" + std::to_string(1000 + i)] = "x";
    Packed p(tree);
    const std::string old = text_of(p.installer);
    const std::string out = p.scratch / "piped.exe";
    write_file_bytes(out, bytes_of("old installer"));
    struct Case {
        const char* what;
        bool ignored;
        std::string ended;
        bool written;
    } cases[] = {
        {"SIGPIPE at its default: pack ends by it, and its temporary is gone", false,
         "signal " + std::to_string(SIGPIPE), false},
        {"SIGPIPE ignored by the caller stays ignored: pack writes on and finishes", true, "exit 0", true},
    };
    for (const Case& c : cases) {
        int pipe_ends[2];
        ASSERT_EQ(pipe(pipe_ends), 0);
        // Nobody reads: the pipe's reader is gone before the pack starts.
        close(pipe_ends[0]);
        const pid_t pid = start({"pack", "--stub", p.stub, "--out", out, "--block-size", "1", ALLOW_MISSING_PROGRAMS,
                                 p.src},
                                p.scratch / "log.txt", [&] {
                                    // SIG_IGN survives exec, so in this case the tool starts with
                                    // SIGPIPE already ignored.
                                    if (c.ignored) signal(SIGPIPE, SIG_IGN);
                                    // This replaces the log file that start opened as stdout; fd 1
                                    // becomes the pipe.
                                    dup2(pipe_ends[1], 1);
                                    close(pipe_ends[1]);
                                });
        ASSERT_GT(pid, 0);
        // The parent drops its write end as well, leaving the child as the only holder of the
        // pipe.
        close(pipe_ends[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_EQ(how_ended(status), c.ended) << c.what;
        EXPECT_EQ(starting_with(p.scratch.path(), "piped.exe.partial"), std::vector<std::string>{}) << c.what;
        // With SIGPIPE ignored, pack must finish with a valid installer; otherwise the old
        // contents of out must remain untouched.
        if (c.written) EXPECT_EQ(run_cli({"verify", out}).status, MKI_OK) << c.what;
        else EXPECT_EQ(text_of(out), "old installer") << c.what;
        // Any leftover temporaries are removed, so the next case starts clean and one failure is
        // not reported twice.
        for (const std::string& left : starting_with(p.scratch.path(), "piped.exe.partial")) fs::remove(p.scratch / left);
    }
    EXPECT_EQ(text_of(p.installer), old);
}

TEST(Pack, AFileSizeLimitEndsItAsSIGXFSZDoesWithoutTheTemporary) {
    Packed p;
    write_file_bytes(p.src + "/noise.bin", random_bytes(1 << 20, 13));
    const std::string out = p.scratch / "limited.exe";
    const pid_t pid = start({"pack", "--stub", p.stub, "--out", out, ALLOW_MISSING_PROGRAMS, p.src},
                            p.scratch / "log.txt", [] {
                                // As ulimit -f 256 sets it: the installer, about 1 MiB, reaches it half way.
                                const struct rlimit limit = {256 << 10, 256 << 10};
                                setrlimit(RLIMIT_FSIZE, &limit);
                            });
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    // Writing past RLIMIT_FSIZE sends SIGXFSZ, whose default action ends the process; pack must
    // end by it too.
    EXPECT_EQ(how_ended(status), "signal " + std::to_string(SIGXFSZ));
    EXPECT_EQ(starting_with(p.scratch.path(), "limited.exe.partial"), std::vector<std::string>{});
    // out did not exist before, and the cut-off run must not leave a partial installer under that
    // name.
    EXPECT_FALSE(file_exists(out));
}

TEST(Pack, TwoPacksToOneOutputLeaveOneWholeInstaller) {
    Packed first(Tree{{"a.txt", std::string(200000, 'a')}, {"d/b.txt", "beta"}});
    const std::string second_src = first.scratch / "src2";
    write_tree(second_src, {{"z.txt", std::string(300000, 'z')}});
    const std::string alone_b = first.scratch / "alone-b.exe";
    // The second tree is packed alone to give a reference, so the shared output can be compared
    // with either whole installer.
    ASSERT_EQ(run_cli({"pack", "--stub", first.stub, "--out", alone_b, ALLOW_MISSING_PROGRAMS, second_src}).status,
              MKI_OK);
    const std::string out = first.scratch / "same.exe";
    // Three rounds give the two concurrent packs several chances to interleave differently.
    for (int round = 0; round < 3; ++round) {
        const pid_t a = start({"pack", "--stub", first.stub, "--out", out, ALLOW_MISSING_PROGRAMS, first.src},
                              first.scratch / "a.txt");
        const pid_t b = start({"pack", "--stub", first.stub, "--out", out, ALLOW_MISSING_PROGRAMS, second_src},
                              first.scratch / "b.txt");
        int status_a = 0, status_b = 0;
        waitpid(a, &status_a, 0);
        waitpid(b, &status_b, 0);
        EXPECT_TRUE(WIFEXITED(status_a) && WEXITSTATUS(status_a) == 0) << round;
        EXPECT_TRUE(WIFEXITED(status_b) && WEXITSTATUS(status_b) == 0) << round;
        const std::string left = text_of(out);
        // The output must equal one of the two installers exactly, never a mixture of their bytes.
        EXPECT_TRUE(left == text_of(first.installer) || left == text_of(alone_b)) << round << ": one of the two, whole";
        EXPECT_EQ(run_cli({"verify", out}).status, MKI_OK) << round;
        EXPECT_EQ(starting_with(first.scratch.path(), "same.exe.partial"), std::vector<std::string>{}) << round;
    }
}
#endif

#ifdef MKINSTALLER_EXE
TEST(Pack, OnAPipeWritesPlainProgressLinesWhileItWorks) {
    Packed p;
    write_file_bytes(p.src + "/noise.bin", random_bytes(24 << 20, 12));
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const std::string out = p.scratch / "piped.exe";
    const pid_t pid = fork();
    if (pid == 0) {
        // Only these three are reset, so the SIGTERM sent below ends the child even if the test
        // runner ignores it.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
        // Progress goes to standard error, which becomes the pipe that the parent reads.
        dup2(pipe_ends[1], 2);
        close(pipe_ends[0]);
        // Standard output is discarded. Exit code 126 marks a failed redirection, as distinct from
        // 127 for a failed exec.
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        execl(MKINSTALLER_EXE, MKINSTALLER_EXE, "pack", "--stub", p.stub.c_str(), "--out", out.c_str(), "--no-stored",
              "--jobs", "1", ALLOW_MISSING_PROGRAMS, p.src.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipe_ends[1]);
    // The first line, read as it comes: it must come while the pack still works, not at its end.
    std::string line;
    char c;
    while (read(pipe_ends[0], &c, 1) == 1 && c != '\n') line += c;
    // If pack is still working it dies by SIGTERM; if it had already finished, WIFSIGNALED is
    // false and the check below fails.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipe_ends[0]);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the pack was still working when its first line came: " << line;
    ASSERT_EQ(line.rfind("pack: ", 0), 0u) << line;
    double percent = -1, in = -1, written = -1, rate = -1;
    // All four numbers must parse; "%%" matches the literal percent sign after the fraction done.
    ASSERT_EQ(sscanf(line.c_str(), "pack: %lf%% %lf MiB in, %lf MiB out, %lf MiB/s", &percent, &in, &written, &rate), 4)
        << line;
    EXPECT_LT(percent, 100.0) << line;
    EXPECT_GT(in, 0.0) << line << ": the encoder's progress within the block";
    // The killed pack must not have left an installer under out.
    EXPECT_FALSE(file_exists(out));
}
#endif
