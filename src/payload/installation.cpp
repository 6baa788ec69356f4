// The installation sequence, written once: lock, recovery, pre-flight, stage, commit.
#include "payload/installation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/pipeline.h"
#include "payload/stage.h"
#include "payload/strays.h"
#include "platform/disk.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/os.h"

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The folders of the install folder's path this run created, shortest first, to remove again on failure.
struct CreatedFolders {
    size_t ends[64];  // each created folder's path length within the install folder's path
    int count;
};

// Listing the install folder: anything but a stage (another run's, or one a killed run left) makes it not fresh.
bool nothing_in(void* context, const char* name) {
    if (strncmp(name, STAGE_PREFIX, sizeof STAGE_PREFIX - 1) == 0) return true;
    *static_cast<bool*>(context) = false;
    return false;
}

// Creates each missing folder of the install folder (folder: its path without the final separator).
bool make_folders(const char* folder, CreatedFolders* created, bool* fresh) {
    *fresh = true;  // until the folder is found to hold something
    char path[NATIVE_PATH_CAP];
    snprintf(path, sizeof path, "%s", folder);
    const size_t len = strlen(path);
    for (size_t end = 1; end <= len; ++end) {
        if (end < len && !is_separator(path[end])) continue;
        const char kept = path[end];
        path[end] = '\0';
        uint64_t size;
        const EntryKind kind = os_entry_kind(path, &size);
        bool ok = kind == EntryKind::dir || (end < len && kind == EntryKind::none && end == 2 && path[1] == ':');
        if (!ok && kind == EntryKind::none && created->count < 64 && os_mkdir(path)) {
            created->ends[created->count++] = end;
            ok = true;
        }
        path[end] = kept;
        if (!ok) return false;
    }
    if (created->count == 0) os_list_folder(folder, nothing_in, fresh);
    return true;
}

void remove_created(const char* folder, const CreatedFolders& created) {
    char path[NATIVE_PATH_CAP];
    for (int i = created.count - 1; i >= 0; --i) {
        snprintf(path, sizeof path, "%.*s", int(created.ends[i]), folder);
        os_rmdir(path);
    }
}

// The pre-flight, asked again while retry_held says so.
InstallResult checked(const InstallRequest& request, InstallReport* report) {
    if (!request.manifest || request.manifest->length == 0) return InstallResult::installed;
    for (;;) {
        // The stage's folder and journal, made next, are the probe of the folder.
        const PreflightResult result = preflight(request.install_dir, *request.manifest, &report->preflight, false);
        if (result == PreflightResult::ok) return InstallResult::installed;
        if (result != PreflightResult::held) return InstallResult::refused;
        if (!request.retry_held || !request.retry_held(request.context, report->preflight))
            return InstallResult::cancelled;
    }
}

InstallResult not_writable(InstallReport* report, const char* path) {
    report->preflight.check = PreflightResult::not_writable;
    report->preflight.system_error = os_last_error();
    snprintf(report->preflight.path, sizeof report->preflight.path, "%s", path);
    return InstallResult::refused;
}

// Stages every file of the payload and commits them; the folder is locked and checked.
InstallResult stage_and_commit(const InstallRequest& request, const char* folder, InstallReport* report) {
    static const Manifest none{};
    Stage* stage = static_cast<Stage*>(malloc(sizeof(Stage)));
    if (!stage || !open_stage(stage, request.install_dir, request.manifest ? *request.manifest : none)) {
        free(stage);
        return not_writable(report, folder);
    }
    const int status = install_payload_within(machine_pipeline_limits(), request.install_dir, request.blocks,
                                              request.count, request.total_unpacked, request.verified,
                                              request.progress, &report->extract, stage);
    InstallResult result = InstallResult::extract_failed;
    if (status != EXTRACT_OK || stage->out_of_memory) {
        remove_stage(stage->folder);
    } else {
        const CommitResult committed = commit_stage(stage, &report->system_error, report->path);
        result = committed == CommitResult::committed     ? InstallResult::installed
                 : committed == CommitResult::rolled_back ? InstallResult::commit_failed
                                                          : InstallResult::commit_stuck;
    }
    close_stage(stage);
    free(stage);
    return result;
}

// Everything after the folder's lock: the earlier run's commit, the pre-flight, the stage and the commit.
InstallResult locked_run(const InstallRequest& request, const char* folder, InstallReport* report) {
    static const Manifest none{};
    report->recovered = recover_stages(request.install_dir, request.manifest ? *request.manifest : none);
    if (report->recovered == Recovery::stuck) {
        report->system_error = os_last_error();
        return InstallResult::recovery_stuck;
    }
    if (report->recovered == Recovery::rolled_forward) report->fresh = false;
    const InstallResult ready = checked(request, report);
    if (ready != InstallResult::installed) return ready;
    // The pre-flight counted their room as free, and refused links where the product's folders go.
    if (request.manifest) stray_temporaries(request.install_dir, *request.manifest, 1, true);
    return stage_and_commit(request, folder, report);
}

}  // namespace

InstallResult run_installation(const InstallRequest& request, InstallReport* report) {
    memset(report, 0, sizeof *report);
    char folder[NATIVE_PATH_CAP];
    snprintf(folder, sizeof folder, "%s", request.install_dir);
    size_t len = strlen(folder);
    // A drive's root keeps its separator ("C:\"), as the file system's root does ("/").
    while (len > 1 && is_separator(folder[len - 1]) && !(len == 3 && folder[1] == ':')) folder[--len] = '\0';

    CreatedFolders created{};
    FolderLock* lock = nullptr;
    InstallResult result = InstallResult::refused;
    if (!make_folders(folder, &created, &report->fresh)) {
        // The pre-flight says best why (a path too long, a file in the way); else the folder's own error.
        const int error = os_last_error();
        const bool said = request.manifest && request.manifest->length > 0 &&
                          preflight(request.install_dir, *request.manifest, &report->preflight, false) !=
                              PreflightResult::ok;
        os_set_error(error);
        if (!said) not_writable(report, folder);
    } else {
        const LockResult locked = os_lock_folder(folder, &lock);
        result = locked == LockResult::locked ? locked_run(request, folder, report)
                 : locked == LockResult::busy ? InstallResult::busy
                                              : not_writable(report, folder);
    }
    os_unlock_folder(lock);
    if (result != InstallResult::installed) remove_created(folder, created);
    report->result = result;
    return result;
}
