// An installation lands whole or not at all: a failure at any file-system call, a folder already being installed,
// the restaurant's own files and product files named like the installation's own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cli.h"
#include "exit_codes.h"
#include "platform/fault.h"
#include "platform/folder.h"
#include "product/reader_mark.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;

namespace {

// The tree as read_tree gives it: each file's folders listed too.
Tree with_folders(Tree tree) {
    Tree folders;
    for (const auto& entry : tree)
        for (size_t slash = entry.first.find('/'); slash != std::string::npos && slash + 1 < entry.first.size();
             slash = entry.first.find('/', slash + 1))
            folders[entry.first.substr(0, slash + 1)] = "";
    tree.insert(folders.begin(), folders.end());
    return tree;
}

// Two releases of a small product: files changed, one added, one the same, folders nested and new.
const Tree& old_release() {
    static const Tree tree = with_folders({
        {"cashier.exe", "cashier 1"},  {"config.ini", "port=9100"},  {"data/menu.db", "menu 1"},
        {"data/same.bin", "unchanged"}, {"lib/a.dll", "a 1"},         {"lib/b.dll", "b 1"},
    });
    return tree;
}
const Tree& new_release() {
    static const Tree tree = with_folders({
        {"cashier.exe", "cashier 2"},  {"config.ini", "port=9200"}, {"data/menu.db", "menu 2, longer"},
        {"data/same.bin", "unchanged"}, {"lib/a.dll", "a 2"},        {"lib/b.dll", "b 2"},
        {"lib/new/c.dll", "c 2"},       {"logs/", ""},
    });
    return tree;
}

// The tree at root without the folders the installer adds and removes itself (which may stay when the very call
// that removes them is the one to fail).
Tree product_at(const std::string& root) {
    Tree tree = read_tree(root);
    for (auto it = tree.begin(); it != tree.end();)
        it = it->first.rfind("~jt$stage.", 0) == 0 ? tree.erase(it) : std::next(it);
    return tree;
}

// A file made read-only, or writable again: on Windows its read-only attribute, elsewhere its write permissions.
void set_read_only(const std::string& path, bool read_only) {
    const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(path, write, read_only ? fs::perm_options::remove : fs::perm_options::add);
}
bool is_read_only(const std::string& path) {
    return (fs::status(path).permissions() & fs::perms::owner_write) == fs::perms::none;
}
// A tree removed where some files are read-only (a failed clean-up may leave an old one in the stage too).
void remove_read_only_tree(const std::string& root) {
    if (!fs::exists(root)) return;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) set_read_only(entry.path().string(), false);
    fs::remove_all(root);
}

struct Releases {
    ScratchDir scratch;
    std::string v1, v2, dest;
    Releases(const Tree& one, const Tree& two, std::vector<std::string> options = {}) {
        const std::string stub = make_stub(scratch.path(), PAYLOAD_READER_KEEP);
        v1 = pack(one, "v1", stub, options);
        v2 = pack(two, "v2", stub, options);
        dest = scratch / "dest";
    }
    std::string pack(const Tree& tree, const std::string& name, const std::string& stub,
                     std::vector<std::string> options) {
        write_tree(scratch / name, tree);
        const std::string out = scratch / (name + ".exe");
        std::vector<std::string> args = {"pack", ALLOW_MISSING_PROGRAMS, "--stub", stub, "--out", out};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(scratch / name);
        EXPECT_EQ(run_cli(args).status, MKI_OK) << name;
        return out;
    }
    int extract(const std::string& installer) { return run_cli({"extract", installer, dest}).status; }
    // The file calls an upgrade from v1 to v2 makes, counted on a run of it; the upgrade is left installed.
    long upgrade_calls() {
        EXPECT_EQ(extract(v1), MKI_OK);
        os_fail_call(0);
        EXPECT_EQ(extract(v2), MKI_OK);
        EXPECT_EQ(read_tree(dest), new_release());
        return os_calls_counted();
    }
};

// An extraction ended, as by a kill, right before its nth file call; in a child process.
struct KilledRun {
    const Releases* releases;
    long call;
};
int extract_killed(void* context) {
    const auto* k = static_cast<const KilledRun*>(context);
    os_fail_call(k->call, true);
    return run_mkinstaller({"extract", k->releases->v2, k->releases->dest});
}

}  // namespace

TEST(Installation, AFailureAtAnyFileCallLeavesTheOldProductAndTheNextRunInstallsTheNew) {
    Releases r(old_release(), new_release());
    const long calls = r.upgrade_calls();
    // Creating, writing, flushing, moving and removing: the stage, the journal, the moves and the clean-up.
    ASSERT_GE(calls, 20);
    for (long n = 1; n <= calls; ++n) {
        fs::remove_all(r.dest);
        ASSERT_EQ(r.extract(r.v1), MKI_OK);
        os_fail_call(n);
        const CliRun run = run_cli({"extract", r.v2, r.dest});
        os_fail_call(0);
        const Tree after = product_at(r.dest);
        if (run.status == MKI_OK) {
            EXPECT_EQ(after, new_release()) << "call " << n << " failed, the run succeeded";
        } else {
            EXPECT_EQ(run.status, MKI_FAILED) << "call " << n;
            EXPECT_EQ(after, old_release()) << "call " << n << " failed, the run failed";
            const std::string unchanged = "; the installed files are unchanged\n";
            EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), unchanged.size())), unchanged)
                << "call " << n << ": " << run.err;
        }
        ASSERT_EQ(r.extract(r.v2), MKI_OK) << "call " << n;
        EXPECT_EQ(read_tree(r.dest), new_release()) << "after call " << n << " failed, the next run";
    }
}

TEST(Installation, AFailureAtAnyFileCallOfAFreshInstallationLeavesNothing) {
    Releases r(old_release(), new_release());
    os_fail_call(0);
    ASSERT_EQ(r.extract(r.v2), MKI_OK);
    const long calls = os_calls_counted();
    for (long n = 1; n <= calls; ++n) {
        fs::remove_all(r.dest);
        os_fail_call(n);
        const CliRun run = run_cli({"extract", r.v2, r.dest});
        os_fail_call(0);
        if (run.status == MKI_OK) {
            EXPECT_EQ(product_at(r.dest), new_release()) << "call " << n;
        } else {
            EXPECT_FALSE(fs::exists(r.dest)) << "call " << n << ": the folder the run made is gone again";
            const std::string nothing = "; nothing was installed\n";
            EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), nothing.size())), nothing)
                << "call " << n << ": " << run.err;
        }
    }
}

TEST(Installation, AFolderHoldingOnlyAnEarlierRunsStageSaysNothingWasInstalled) {
    Releases r(old_release(), new_release());
    const auto with_stage = [&] {
        fs::remove_all(r.dest);
        fs::create_directories(r.dest + "/~jt$stage.1");  // a run killed as it made its stage
    };
    with_stage();
    os_fail_call(0);
    ASSERT_EQ(r.extract(r.v2), MKI_OK);
    EXPECT_EQ(read_tree(r.dest), new_release()) << "the empty stage is removed";
    const long calls = os_calls_counted();
    for (long n = 1; n <= calls; ++n) {
        with_stage();
        os_fail_call(n);
        const CliRun run = run_cli({"extract", r.v2, r.dest});
        os_fail_call(0);
        if (run.status == MKI_OK) continue;
        EXPECT_EQ(product_at(r.dest), Tree{}) << "call " << n;
        const std::string nothing = "; nothing was installed\n";
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), nothing.size())), nothing)
            << "call " << n << ": " << run.err;
    }
}

TEST(Installation, TheRestaurantsOwnFilesSurviveReinstallAndUpgrade) {
    Releases r(old_release(), new_release(), {"--keep", "config.ini", "--keep", "data/*.db"});
    ASSERT_EQ(r.extract(r.v1), MKI_OK);
    EXPECT_EQ(read_tree(r.dest), old_release()) << "a fresh folder gets the vendor's defaults";
    write_tree(r.dest, {{"config.ini", "port=7000 (the restaurant's)"}, {"data/menu.db", "the restaurant's menu"}});
    ASSERT_EQ(r.extract(r.v1), MKI_OK);
    ASSERT_EQ(r.extract(r.v2), MKI_OK);
    Tree expected = new_release();
    expected["config.ini"] = "port=7000 (the restaurant's)";
    expected["data/menu.db"] = "the restaurant's menu";
    EXPECT_EQ(read_tree(r.dest), expected);
    // A kept file the restaurant removed comes back as the vendor ships it.
    fs::remove(r.dest + "/config.ini");
    ASSERT_EQ(r.extract(r.v2), MKI_OK);
    expected["config.ini"] = "port=9200";
    EXPECT_EQ(read_tree(r.dest), expected);
}

TEST(Installation, AReadOnlyFileIsReplacedAndStaysAsItWasWhereTheUpgradeFails) {
    Releases r(old_release(), new_release());
    const std::string dll = r.dest + "/lib/a.dll";
    long calls = 0;
    const auto upgrade = [&](long fail) {
        remove_read_only_tree(r.dest);
        EXPECT_EQ(r.extract(r.v1), MKI_OK);
        set_read_only(dll, true);
        os_fail_call(fail);
        const CliRun run = run_cli({"extract", r.v2, r.dest});
        calls = os_calls_counted();
        os_fail_call(0);
        return run;
    };
    const CliRun clean = upgrade(0);
    ASSERT_EQ(clean.status, MKI_OK) << clean.err;
    EXPECT_EQ(read_tree(r.dest), new_release());
    EXPECT_FALSE(is_read_only(dll)) << "the new file has the attributes it was packed with";
    const long counted = calls;
    ASSERT_GE(counted, 20);
    for (long n = 1; n <= counted; ++n) {
        const CliRun run = upgrade(n);
        if (run.status == MKI_OK) {
            EXPECT_EQ(product_at(r.dest), new_release()) << "call " << n;
        } else {
            EXPECT_EQ(product_at(r.dest), old_release()) << "call " << n << ": " << run.err;
            EXPECT_TRUE(is_read_only(dll)) << "call " << n << ": the old file is read-only again";
        }
    }
    remove_read_only_tree(r.dest);
}

TEST(Installation, ProductFilesNamedLikeTheInstallationsOwnInstall) {
    const Tree odd = with_folders({
        {"~jt$new.tmp", "a product file"}, {"data/~JT$NEW.TMP", "another"}, {"~jt$stage.1/journal", "not ours"},
        {"~jt$stage.1/0", "nor this"},     {"~jt$probe.1", "probe"},         {"~jt$stage.2", "a file"},
        {"journal", "top"},
    });
    Tree two = odd;
    two["~jt$new.tmp"] = "a product file, v2";
    two["~jt$stage.1/0"] = "v2";
    Releases r(odd, two);
    ASSERT_EQ(r.extract(r.v1), MKI_OK);
    EXPECT_EQ(read_tree(r.dest), odd);
    ASSERT_EQ(r.extract(r.v2), MKI_OK);
    EXPECT_EQ(read_tree(r.dest), two);
}

TEST(Installation, ASecondInstallationOnAFolderBeingInstalledIsRefusedAndChangesNothing) {
    Releases r(old_release(), new_release());
    ASSERT_EQ(r.extract(r.v1), MKI_OK);
    // The first installation, as another thread holding the folder's lock (a mutex is the locking thread's own).
    std::mutex m;
    std::condition_variable changed;
    bool locked = false, done = false;
    std::thread first([&] {
        FolderLock* lock = nullptr;
        const LockResult result = os_lock_folder(r.dest.c_str(), &lock);
        std::unique_lock<std::mutex> hold(m);
        locked = result == LockResult::locked;
        changed.notify_all();
        changed.wait(hold, [&] { return done; });
        os_unlock_folder(lock);
    });
    {
        std::unique_lock<std::mutex> hold(m);
        changed.wait(hold, [&] { return locked; });
    }
    const CliRun second = run_cli({"extract", r.v2, r.dest});
    {
        std::lock_guard<std::mutex> hold(m);
        done = true;
        changed.notify_all();
    }
    first.join();
    EXPECT_EQ(second.status, MKI_BUSY);
    EXPECT_EQ(second.err, "mkinstaller: another installation is running on this folder; nothing was changed\n");
    EXPECT_EQ(read_tree(r.dest), old_release());
    // Released, the folder installs.
    ASSERT_EQ(r.extract(r.v2), MKI_OK);
    EXPECT_EQ(read_tree(r.dest), new_release());
}

TEST(Installation, AKillAtAnyFileCallLeavesEachFileOldOrNewAndTheNextRunFinishesTheCommit) {
    Releases r(old_release(), new_release());
    const long calls = r.upgrade_calls();
    int mixed = 0;
    for (long n = 1; n <= calls; ++n) {
        fs::remove_all(r.dest);
        ASSERT_EQ(r.extract(r.v1), MKI_OK);
        KilledRun killed{&r, n};
        const int status = run_in_child(extract_killed, &killed);
        if (status < 0) GTEST_SKIP() << "no child processes to kill here";
        ASSERT_EQ(status, 137) << "call " << n << ": the run was to be killed there";
        const Tree after = product_at(r.dest);
        for (const auto& [path, content] : after) {
            const auto old = old_release().find(path), fresh = new_release().find(path);
            EXPECT_TRUE((old != old_release().end() && old->second == content) ||
                        (fresh != new_release().end() && fresh->second == content))
                << "call " << n << ": " << path << " is neither release's";
        }
        const bool whole = after == old_release() || after == new_release();
        const CliRun next = run_cli({"extract", r.v2, r.dest});
        ASSERT_EQ(next.status, MKI_OK) << "call " << n << ": " << next.err;
        EXPECT_EQ(read_tree(r.dest), new_release()) << "call " << n;
        if (whole) continue;
        ++mixed;
        EXPECT_EQ(next.err, "mkinstaller: an earlier installation killed during its commit was finished first\n")
            << "call " << n;
    }
    // The sweep reached into the commit: some kills left old and new files side by side for the next run.
    EXPECT_GT(mixed, 0);
}

// Below the install folder nothing is written through a link: one where a folder of the product goes is refused by
// the pre-flight, named, with nothing changed; one where a file goes is replaced itself; one of a name the
// installation uses for its own is passed by. Whatever a link leads to stays as it was.
TEST(Installation, LinksInTheFolderAreNeverWrittenThrough) {
    struct Case {
        const char* what;
        const char* link;    // in the install folder, made after the old release is installed
        const char* target;  // in the scratch folder beside it
        bool installs;
    } cases[] = {
        {"a link where the product's folder goes", "data", "outside", false},
        {"a link leading nowhere where a new folder goes", "lib/new", "nowhere", false},
        {"a link where a file goes", "config.ini", "outside/victim.txt", true},
        {"a link of the stage's name", "~jt$stage.1", "outside", true},
        {"a link of an older installer's temporary's name", "data/~jt$new.tmp", "outside/victim.txt", true},
    };
    for (const Case& c : cases) {
        Releases r(old_release(), new_release());
        ASSERT_EQ(r.extract(r.v1), MKI_OK) << c.what;
        const std::string outside = r.scratch / "outside";
        write_tree(outside, {{"victim.txt", "not the product's"}, {"sub/kept.db", "elsewhere"}});
        const fs::path link = fs::path(r.dest) / fs::u8path(c.link);
        std::error_code ec;
        fs::remove_all(link, ec);
        fs::create_symlink(fs::path(r.scratch.path()) / fs::u8path(c.target), link, ec);
        if (ec) GTEST_SKIP() << "this system makes no symbolic links here: " << ec.message();
        const CliRun run = run_cli({"extract", r.v2, r.dest});
        EXPECT_EQ(read_tree(outside), (Tree{{"victim.txt", "not the product's"}, {"sub/", ""}, {"sub/kept.db", "elsewhere"}}))
            << c.what;
        EXPECT_FALSE(fs::exists(r.scratch / "nowhere")) << c.what;
        if (c.installs) {
            EXPECT_EQ(run.status, MKI_OK) << c.what << ": " << run.err;
            EXPECT_EQ(read_file(r.dest + "/config.ini"), bytes_of("port=9200")) << c.what;
            EXPECT_FALSE(fs::is_symlink(r.dest + "/config.ini")) << c.what << ": the link itself is replaced";
            continue;
        }
        EXPECT_NE(run.status, MKI_OK) << c.what;
        EXPECT_NE(run.err.find(link.string() + ": a link (symbolic link, junction or mount point) where a folder "
                                               "goes: nothing is written through one"),
                  std::string::npos)
            << c.what << ": " << run.err;
        EXPECT_TRUE(fs::is_symlink(link)) << c.what;
        EXPECT_EQ(read_file(r.dest + "/cashier.exe"), bytes_of("cashier 1")) << c.what << ": the old product stays";
    }
}

// The temporary an earlier kind of installer left when killed is garbage: it goes once the pre-flight has passed,
// before anything is staged, so that its room serves the installation, even where the run then fails; a run the
// pre-flight refuses leaves it, as it leaves everything.
TEST(Installation, AnEarlierInstallersTemporaryGoesOnceThePreflightPasses) {
    Releases r(old_release(), new_release());
    ASSERT_EQ(r.extract(r.v1), MKI_OK);
    const std::string stray = r.dest + "/data/~jt$new.tmp";
    ASSERT_TRUE(write_file_bytes(stray, bytes_of("half a menu")));
    write_tree(r.dest, {{"logs", "a file where a folder goes"}});
    EXPECT_NE(r.extract(r.v2), MKI_OK);
    EXPECT_TRUE(file_exists(stray)) << "refused by the pre-flight";
    fs::remove(r.dest + "/logs");
    // The first counted call removes the stray; the second, the stage's folder, fails: nothing is installed.
    os_fail_call(2);
    EXPECT_NE(r.extract(r.v2), MKI_OK);
    os_fail_call(0);
    EXPECT_FALSE(file_exists(stray)) << "removed before the stage";
    EXPECT_EQ(product_at(r.dest), old_release());
    ASSERT_EQ(r.extract(r.v2), MKI_OK);
    EXPECT_EQ(read_tree(r.dest), new_release());
}
