// One installation, start to end, as the installer's worker and the vendor tool's extract both run it: the folder
// locked, an earlier run's commit finished, the pre-flight, every file staged, then the commit.
#pragma once
#include <cstdint>

#include "payload/commit.h"
#include "payload/extract.h"
#include "payload/manifest.h"
#include "payload/payload.h"
#include "payload/preflight.h"
#include "payload/progress.h"

// What one installation is given. Everything stays the caller's.
struct InstallRequest {
    const char* install_dir;  // UTF-8, ending with a separator
    PayloadBlock** blocks;
    int32_t count;
    uint32_t total_unpacked;
    bool verified;             // the blocks' CRC-32 matched the checksum table (pipeline.h)
    const Manifest* manifest;  // the payload's manifest; empty: no pre-flight, nothing kept
    const ProgressSink* progress;  // may be null
    // Asked, on the calling thread, when the pre-flight finds files to be replaced that other programs hold or run
    // (report.check is PreflightResult::held): true to check again, false to give up. Null: give up at once.
    bool (*retry_held)(void* context, const PreflightReport& report);
    void* context;
};

// How the installation ended. Every result but installed and commit_stuck leaves the product exactly as it was
// (files, their attributes and times, folders; a folder's own time may change), folders this run created removed
// again when empty, and no stage behind.
enum class InstallResult {
    installed,        // every file of the payload is in place (files to keep that were there left alone)
    busy,             // another installation holds the folder's lock: nothing was done
    recovery_stuck,   // an earlier run's commit could not be finished or undone (system_error): nothing else done
    refused,          // the pre-flight refused (preflight says why), or the stage could not be made there
    cancelled,        // files were held and retry_held gave up
    extract_failed,   // a block failed, or a staged file could not be written (extract says what)
    commit_failed,    // a move into place failed (system_error, path) and every move was undone
    commit_stuck,     // a move failed and so did an undo: the product is a mix until the next run finishes it
};

// What the installation found, for its messages. Paths are UTF-8.
struct InstallReport {
    InstallResult result;
    Recovery recovered;     // what finishing an earlier run's commit did, before anything else
    bool fresh;             // the install folder did not exist, or held nothing but stages, before this run, and
                            // no earlier run's commit was finished into it
    int system_error;       // the failed call's os_last_error() (recovery_stuck, commit_failed, commit_stuck)
    char path[NATIVE_PATH_CAP];  // the product path a commit failed at
    PreflightReport preflight;   // refused: what the pre-flight found (not_writable when the folder or stage
                                 // could not be made)
    ExtractFailure extract;      // extract_failed
};

// Runs one installation of request's payload into request.install_dir, on the calling thread (the decoding on
// every core): creates the install folder where missing; locks it (os_lock_folder: another installation there
// gives busy at once); finishes or undoes what a killed run left (recover_stages); checks the installation
// (preflight, asking retry_held while files are held); removes what an earlier kind of installer's killed run left
// (stray_temporaries, strays.h, whose room the pre-flight counted free); stages every file and folder in block order, each block
// decoded and checked before its files count; then commits them (commit_stage), within the progress's last step.
// *report is filled in full (zeroed first); its result is returned.
InstallResult run_installation(const InstallRequest& request, InstallReport* report);

// True when the run left the product as it found it: every result but installed and the two stuck ones (an
// earlier run's commit, or this one's, that could not be finished or undone).
inline bool product_unchanged(InstallResult result) {
    return result != InstallResult::installed && result != InstallResult::commit_stuck &&
           result != InstallResult::recovery_stuck;
}
