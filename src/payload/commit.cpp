// Moving the staged files into place, undoing the moves, and finishing what a killed run left.
#include "payload/commit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/journal.h"
#include "platform/disk.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/os.h"

namespace {

// An entry's three places: its product path, its staged file, and where the file it replaces waits.
struct Places {
    char product[NATIVE_PATH_CAP];
    char fresh[NATIVE_PATH_CAP];
    char old[NATIVE_PATH_CAP];
};

bool places_of(const char* install_dir, const char* folder, const unsigned char* names, const StageEntry& e,
               int32_t index, Places* at) {
    staged_path(folder, index, false, at->fresh);
    staged_path(folder, index, true, at->old);
    return entry_path(install_dir, names + e.name_at, e.name_len, at->product);
}

bool there(const char* path) {
    uint64_t size;
    return os_entry_kind(path, &size) != EntryKind::none;
}

// Puts one entry in place; true also when it already is.
bool do_entry(const StageEntry& e, const Places& at) {
    uint64_t size;
    if (e.type == RECORD_DIR) return os_entry_kind(at.product, &size) == EntryKind::dir || os_mkdir(at.product);
    if (!there(at.fresh)) return true;
    const EntryKind kind = os_entry_kind(at.product, &size);
    // A folder is never moved aside for a file: it may hold anything.
    if (kind == EntryKind::dir) {
        os_set_folder_in_the_way();
        return false;
    }
    if (kind != EntryKind::none && !os_move_file(at.product, at.old)) return false;
    return os_move_file(at.fresh, at.product);
}

// Takes one entry back out of place, by what lies where: the new file back into the stage, the old one back to its
// name. False when a move fails.
bool undo_entry(const StageEntry& e, const Places& at) {
    if (e.type == RECORD_DIR) {
        if (!e.existed) os_rmdir(at.product);  // a folder that holds something else stays
        return true;
    }
    const bool fresh_staged = there(at.fresh), old_staged = there(at.old);
    bool ok = true;
    if (!fresh_staged && (old_staged || !e.existed) && there(at.product)) ok = os_move_file(at.product, at.fresh);
    if (ok && old_staged) ok = os_move_file(at.old, at.product);
    return ok;
}

// Undoes entries last to first, from index down; true when every undo succeeded. The journal then says that
// nothing is moved (staging), so that the stage is only ever removed after; if that rewrite fails, every entry is
// back in the stage and a later run would finish the commit whole.
bool roll_back(const char* install_dir, const char* folder, const StageEntry* entries, int32_t from,
               const unsigned char* names) {
    bool ok = true;
    Places* at = static_cast<Places*>(malloc(sizeof(Places)));
    if (!at) return false;
    for (int32_t i = from; i >= 0; --i)
        if (places_of(install_dir, folder, names, entries[i], i, at) && !undo_entry(entries[i], *at)) ok = false;
    free(at);
    if (ok) write_journal(folder, JOURNAL_STAGING, nullptr, 0, nullptr);
    return ok;
}

// Puts every entry in place, first to last; -1 when all are, else the index that failed (*error set).
int32_t roll_forward(const char* install_dir, const char* folder, const StageEntry* entries, int32_t count,
                     const unsigned char* names, int* error, char* path) {
    Places* at = static_cast<Places*>(malloc(sizeof(Places)));
    if (!at) return 0;
    int32_t failed = -1;
    for (int32_t i = 0; i < count && failed < 0; ++i) {
        const bool placed = places_of(install_dir, folder, names, entries[i], i, at);
        if (placed && do_entry(entries[i], *at)) continue;
        failed = i;
        *error = os_last_error();
        if (path) snprintf(path, NATIVE_PATH_CAP, "%s", placed ? at->product : install_dir);
    }
    free(at);
    return failed;
}

// The commit's failure after index's move: every move undone, the stage removed.
CommitResult undone(Stage* stage, int32_t index) {
    const int error = os_last_error();
    const bool ok = roll_back(stage->install_dir, stage->folder, stage->entries, index, stage->names);
    remove_stage(stage->folder);
    os_set_error(error);
    return ok ? CommitResult::rolled_back : CommitResult::stuck;
}

}  // namespace

CommitResult commit_stage(Stage* stage, int* error, char* path) {
    Places* at = static_cast<Places*>(malloc(sizeof(Places)));
    const bool noted = at != nullptr;
    snprintf(path, NATIVE_PATH_CAP, "%s", stage->install_dir);
    for (int32_t i = 0; noted && i < stage->count; ++i) {
        StageEntry& e = stage->entries[i];
        uint64_t size;
        if (places_of(stage->install_dir, stage->folder, stage->names, e, i, at))
            e.existed = e.type == RECORD_DIR ? os_entry_kind(at->product, &size) == EntryKind::dir : there(at->product);
    }
    free(at);
    // Staged files on the disk before the journal that lets a later run move them, and the journal before any move.
    if (!noted || (stage->volume && !os_flush_volume(stage->volume)) ||
        !write_journal(stage->folder, JOURNAL_COMMITTING, stage->entries, stage->count, stage->names)) {
        *error = noted ? os_last_error() : 0;
        remove_stage(stage->folder);
        return CommitResult::rolled_back;
    }
    const int32_t failed =
        roll_forward(stage->install_dir, stage->folder, stage->entries, stage->count, stage->names, error, path);
    if (failed >= 0) return undone(stage, failed);
    // The moves on the disk before the mark that says they are all made.
    if ((stage->volume && !os_flush_volume(stage->volume)) || !write_done(stage->folder)) {
        *error = os_last_error();
        char done[NATIVE_PATH_CAP];
        stage_member(stage->folder, DONE_NAME, done);
        // A done mark left beside files moved back would have the next run remove them.
        if (there(done) && !os_remove_file(done)) return CommitResult::stuck;
        return undone(stage, stage->count - 1);
    }
    remove_stage(stage->folder);
    return CommitResult::committed;
}

namespace {

// The names the installation puts in a stage folder: a number, a number with OLD_SUFFIX, the journal, the done mark.
bool stage_name(const char* name) {
    if (strcmp(name, JOURNAL_NAME) == 0 || strcmp(name, DONE_NAME) == 0) return true;
    const char* p = name;
    while (*p >= '0' && *p <= '9') ++p;
    return p != name && (*p == '\0' || strcmp(p, OLD_SUFFIX) == 0);
}

// Removes the staged and replaced files; the journal and the done mark stay for last.
struct Sweep {
    const char* folder;
    bool failed;
};

bool remove_one(void* context, const char* name) {
    auto* sweep = static_cast<Sweep*>(context);
    if (!stage_name(name) || strcmp(name, JOURNAL_NAME) == 0 || strcmp(name, DONE_NAME) == 0) return true;
    char path[NATIVE_PATH_CAP];
    stage_member(sweep->folder, name, path);
    if (!os_remove_file(path)) sweep->failed = true;
    return true;
}

bool foreign_name(void* context, const char* name) {
    if (stage_name(name)) return true;
    *static_cast<bool*>(context) = true;
    return false;
}

}  // namespace

bool remove_stage(const char* folder) {
    // A folder holding anything but the installation's own names is left whole.
    bool foreign = false;
    if (!os_list_folder(folder, foreign_name, &foreign) || foreign) return false;
    Sweep sweep{folder, false};
    if (!os_list_folder(folder, remove_one, &sweep) || sweep.failed) return false;
    // The journal, then the done mark: while either is there, a later run knows the folder for a stage.
    char path[NATIVE_PATH_CAP];
    stage_member(folder, JOURNAL_NAME, path);
    if (there(path) && !os_remove_file(path)) return false;
    stage_member(folder, DONE_NAME, path);
    if (there(path) && !os_remove_file(path)) return false;
    snprintf(path, sizeof path, "%s", folder);
    const size_t len = strlen(path);
    if (len > 0) path[len - 1] = '\0';
    return os_rmdir(path);
}

namespace {

// Every file entry's new file still staged or already in place: the commit can be finished.
bool can_roll_forward(const char* install_dir, const char* folder, const StageEntry* entries, int32_t count,
                      const unsigned char* names) {
    Places* at = static_cast<Places*>(malloc(sizeof(Places)));
    bool ok = at != nullptr;
    for (int32_t i = 0; ok && i < count; ++i)
        if (entries[i].type == RECORD_FILE)
            ok = places_of(install_dir, folder, names, entries[i], i, at) && (there(at->fresh) || there(at->product));
    free(at);
    return ok;
}

// One stage folder of an earlier run, finished or undone, and removed.
Recovery recover_stage(const char* install_dir, const char* folder, bool product_name) {
    StageEntry* entries = nullptr;
    unsigned char* names = nullptr;
    int32_t count = 0;
    const JournalFound found = read_journal(folder, &entries, &count, &names, !product_name);
    Recovery result = Recovery::none;
    if (found == JournalFound::committing) {
        int error = 0;
        if (can_roll_forward(install_dir, folder, entries, count, names))
            result = roll_forward(install_dir, folder, entries, count, names, &error, nullptr) < 0 &&
                             write_done(folder)
                         ? Recovery::rolled_forward
                         : Recovery::stuck;
        else
            result = roll_back(install_dir, folder, entries, count - 1, names) ? Recovery::rolled_back
                                                                              : Recovery::stuck;
    }
    free(entries);
    free(names);
    if (found != JournalFound::none && result != Recovery::stuck) remove_stage(folder);
    if (found == JournalFound::none && !product_name) {
        // A run killed between making the folder and its journal left it empty; anything else is not ours.
        char path[NATIVE_PATH_CAP];
        snprintf(path, sizeof path, "%s", folder);
        path[strlen(path) - 1] = '\0';
        os_rmdir(path);
    }
    return result;
}

struct StageNames {
    char names[16][32];
    int count;
};

bool note_stage_name(void* context, const char* name) {
    auto* found = static_cast<StageNames*>(context);
    const size_t prefix = strlen(STAGE_PREFIX);
    if (strncmp(name, STAGE_PREFIX, prefix) != 0 || strlen(name) >= sizeof found->names[0]) return true;
    snprintf(found->names[found->count++], sizeof found->names[0], "%s", name);
    return found->count < 16;
}

}  // namespace

Recovery recover_stages(const char* install_dir, const Manifest& manifest) {
    StageNames found{};
    os_list_folder(install_dir, note_stage_name, &found);
    Recovery result = Recovery::none;
    for (int i = 0; i < found.count; ++i) {
        char folder[NATIVE_PATH_CAP];
        // A link of a stage's name is not a stage: whatever it leads to is left alone.
        snprintf(folder, sizeof folder, "%s%s", install_dir, found.names[i]);
        if (os_is_link(folder)) continue;
        snprintf(folder, sizeof folder, "%s%s%c", install_dir, found.names[i], os_separator());
        const Recovery one = recover_stage(install_dir, folder, product_has_top_name(manifest, found.names[i]));
        if (one == Recovery::stuck) return one;
        if (one != Recovery::none) result = one;
    }
    return result;
}
