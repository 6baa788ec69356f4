// libFuzzer target: a whole installer read, checked by its manifest as the installer does before it writes, and
// installed through the decoding pipeline, two threads and a budget small enough that blocks wait for each
// other; anything created outside the install directory is a finding, and so is an installation that does not hold
// what its manifest lists, the files with their sizes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "installer_input.h"
#include "payload/payload.h"
#include "payload/installation.h"
#include "payload/pipeline.h"
#include "payload/preflight.h"
#include "payload/stage.h"

namespace fs = std::filesystem;

namespace {


fs::path g_base;  // base/inst/
std::string g_install_dir;

// Every file the manifest lists is installed with its size (the folder was empty, so none is kept as it was); a name
// listed twice holds its later entry's size.
bool holds_manifest(const Manifest& manifest) {
    ManifestCursor cursor;
    start_manifest(&cursor, manifest);
    ManifestEntry entry;
    char path[NATIVE_PATH_CAP];
    std::map<std::string, uint32_t> sizes;
    while (next_manifest_entry(&cursor, &entry) == WalkResult::record) {
        if (entry.type != RECORD_FILE) continue;
        if (!entry_path(g_install_dir.c_str(), entry.name, entry.name_len, path)) return false;
        sizes[path] = entry.size;
    }
    for (const auto& [file, size] : sizes) {
        std::error_code ec;
        if (fs::file_size(fs::u8path(file), ec) != size || ec) return false;
    }
    return true;
}

void set_up() {
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-install-XXXXXX";
    if (!mkdtemp(&pattern[0])) abort();
    g_base = pattern;
    fs::create_directories(g_base / "inst");
    g_install_dir = (g_base / "inst").string() + "/";
    // The extraction's trace lines would drown the fuzzer's own output.
    if (!freopen("/dev/null", "w", stdout)) abort();
    atexit([] {
        std::error_code ec;
        fs::remove_all(g_base, ec);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (set_up(), true);
    (void)ready;
    int32_t count = 0;
    uint32_t total = 0;
    int flags = 0;
    Manifest manifest{};
    InstallerInput input;
    PayloadBlock** blocks = read_installer_input(data, size, &input, &count, &total, &flags, &manifest);
    if (!blocks) return 0;
    if (blocks_small_enough(blocks, count)) {
        const bool verified = (flags & PAYLOAD_FLAG_CHECKSUMS) != 0;
        const InstallRequest request{g_install_dir.c_str(), blocks, count, total, verified, &manifest,
                                     nullptr,              nullptr, nullptr};
        static InstallReport report;
        const InstallResult result = run_installation(request, &report);
        if (result != InstallResult::installed && result != InstallResult::refused &&
            result != InstallResult::extract_failed && result != InstallResult::commit_failed)
            abort();
        // A run that does not install leaves the empty folder it was given empty: no file, no stage.
        if (result != InstallResult::installed && fs::directory_iterator(g_install_dir) != fs::directory_iterator())
            abort();
        if (result == InstallResult::installed && !holds_manifest(manifest)) abort();
        for (const auto& entry : fs::directory_iterator(g_base))
            if (entry.path().filename() != "inst") abort();
        for (const auto& entry : fs::directory_iterator(g_install_dir)) fs::remove_all(entry.path());
    }
    free_manifest(&manifest);
    free_payload(blocks, count);
    return 0;
}
