// The stage's folder, its entries and the files the vendor marked to keep.
#include "payload/stage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/journal.h"
#include "payload/names.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/os.h"

namespace {

// More stage folders than this in one install folder means something else is wrong.
constexpr int STAGE_NUMBER_LIMIT = 1000;

// Capacity counts units, not bytes, and doubles from 256 until it covers needed; for example,
// capacity 0 with needed 300 gives 256 and then 512. realloc leaves the old buffer in place when
// it fails.
bool grow(void** buffer, size_t* capacity, size_t needed, size_t unit) {
    if (needed <= *capacity) return true;
    size_t wanted = *capacity ? *capacity * 2 : 256;
    while (wanted < needed) wanted *= 2;
    void* bigger = realloc(*buffer, wanted * unit);
    if (!bigger) return false;
    *buffer = bigger;
    *capacity = wanted;
    return true;
}

// Names are stored back to back, unterminated, and each entry keeps its name's offset and length.
// Both buffers grow through local copies that are written back even when the second grow fails, so
// a block that the first grow already moved is not lost.
bool note_entry(Stage* stage, unsigned char type, const unsigned char* name, size_t name_len) {
    size_t capacity = size_t(stage->capacity);
    void* entries = stage->entries;
    void* names = stage->names;
    const bool ok = grow(&entries, &capacity, size_t(stage->count) + 1, sizeof(StageEntry)) &&
                    grow(&names, &stage->names_capacity, stage->names_length + name_len, 1);
    stage->entries = static_cast<StageEntry*>(entries);
    stage->capacity = int32_t(capacity);
    stage->names = static_cast<unsigned char*>(names);
    // On any failure the entry is not added and out_of_memory is set, which lets a caller tell a
    // lack of memory from stage_file's refusal of a kept file.
    if (!ok || stage->count == INT32_MAX) {
        stage->out_of_memory = true;
        return false;
    }
    memcpy(stage->names + stage->names_length, name, name_len);
    stage->entries[stage->count++] = StageEntry{type, false, uint16_t(name_len), uint32_t(stage->names_length)};
    stage->names_length += name_len;
    return true;
}

// qsort in collect_kept and bsearch in stage_file both use this comparison, so the look-up finds
// what the sort ordered.
int compare_kept(const void* a, const void* b) {
    const auto* x = static_cast<const KeptName*>(a);
    const auto* y = static_cast<const KeptName*>(b);
    return compare_stored_names(x->name, x->length, y->name, y->length);
}

// The manifest's files to keep, sorted for look-ups; false when there is no memory for them.
bool collect_kept(Stage* stage, const Manifest& manifest) {
    // The manifest is walked twice, once to count the kept files and once to fill them in. With
    // none kept, kept stays null and kept_count stays 0.
    ManifestCursor cursor;
    ManifestEntry entry;
    int32_t count = 0;
    start_manifest(&cursor, manifest);
    while (next_manifest_entry(&cursor, &entry) == WalkResult::record) count += entry.kept ? 1 : 0;
    if (count == 0) return true;
    stage->kept = static_cast<KeptName*>(malloc(size_t(count) * sizeof(KeptName)));
    if (!stage->kept) return false;
    start_manifest(&cursor, manifest);
    while (next_manifest_entry(&cursor, &entry) == WalkResult::record)
        if (entry.kept) stage->kept[stage->kept_count++] = KeptName{entry.name, entry.name_len};
    qsort(stage->kept, size_t(count), sizeof(KeptName), compare_kept);
    return true;
}

}  // namespace

// Each entry's name is compared past its first byte with name, which is how open_stage avoids
// picking a stage folder name the product itself uses.
bool product_has_top_name(const Manifest& manifest, const char* name) {
    ManifestCursor cursor;
    start_manifest(&cursor, manifest);
    ManifestEntry entry;
    while (next_manifest_entry(&cursor, &entry) == WalkResult::record)
        if (entry.name_len > 1 && same_ascii_name(entry.name + 1, entry.name_len - 1, name)) return true;
    return false;
}

// The stage folder is the first number from 1 to STAGE_NUMBER_LIMIT whose name is free of the
// product's names, of anything existing and of links. A failed mkdir ends the search instead of
// trying the next number. On every failure the kept list and the manifest match are released
// again.
bool open_stage(Stage* stage, const char* install_dir, const Manifest& manifest) {
    memset(stage, 0, sizeof *stage);
    snprintf(stage->install_dir, sizeof stage->install_dir, "%s", install_dir);
    if (!collect_kept(stage, manifest)) return false;
    if (!open_manifest_match(&stage->match, manifest)) {
        free(stage->kept);
        stage->kept = nullptr;
        return false;
    }
    for (int n = 1; n <= STAGE_NUMBER_LIMIT; ++n) {
        char name[32];
        snprintf(name, sizeof name, "%s%d", STAGE_PREFIX, n);
        snprintf(stage->folder, sizeof stage->folder, "%s%s", install_dir, name);
        uint64_t size;
        if (product_has_top_name(manifest, name) || os_entry_kind(stage->folder, &size) != EntryKind::none ||
            os_is_link(stage->folder))
            continue;
        if (!os_mkdir(stage->folder)) break;
        const size_t len = strlen(stage->folder);
        snprintf(stage->folder + len, sizeof stage->folder - len, "%c", os_separator());
        // The volume flush handle is opened only once the journal is written; when the journal
        // fails, the journal and the folder are removed again.
        if (write_journal(stage->folder, JOURNAL_STAGING, nullptr, 0, nullptr)) {
            stage->volume = os_open_volume_flush(stage->folder);
            return true;
        }
        char journal[NATIVE_PATH_CAP];
        stage_member(stage->folder, JOURNAL_NAME, journal);
        os_remove_file(journal);
        // The separator appended above is cut off again before the folder is removed.
        stage->folder[len] = '\0';
        os_rmdir(stage->folder);
        break;
    }
    free(stage->kept);
    stage->kept = nullptr;
    close_manifest_match(&stage->match);
    return false;
}

void close_stage(Stage* stage) {
    free(stage->entries);
    free(stage->names);
    free(stage->kept);
    stage->kept = nullptr;
    stage->kept_count = 0;
    close_manifest_match(&stage->match);
    os_close_volume_flush(stage->volume);
    stage->entries = nullptr;
    stage->names = nullptr;
    stage->volume = nullptr;
    stage->count = stage->capacity = 0;
}

// A file marked to keep that already exists at its path returns false without being noted, so it
// is never staged. Otherwise the file's staged path is its entry's index in the stage folder.
bool stage_file(Stage* stage, const unsigned char* name, size_t name_len, const char* path, char* staged) {
    uint64_t size;
    const KeptName key{name, name_len};
    if (stage->kept_count > 0 && bsearch(&key, stage->kept, size_t(stage->kept_count), sizeof key, compare_kept) &&
        os_entry_kind(path, &size) != EntryKind::none)
        return false;
    if (!note_entry(stage, RECORD_FILE, name, name_len)) return false;
    staged_path(stage->folder, stage->count - 1, false, staged);
    return true;
}

bool stage_directory(Stage* stage, const unsigned char* name, size_t name_len) {
    return note_entry(stage, RECORD_DIR, name, name_len);
}

// A staged name is the decimal entry index, with OLD_SUFFIX added for the replaced file: index 3
// gives "3", or "3" followed by OLD_SUFFIX.
void staged_path(const char* folder, int32_t index, bool old, char* out) {
    char name[32];
    snprintf(name, sizeof name, "%ld%s", long(index), old ? OLD_SUFFIX : "");
    stage_member(folder, name, out);
}

// This is the same PATH_LIMIT test that preflight makes before joining, so a path preflight
// accepted joins here too.
bool entry_path(const char* install_dir, const unsigned char* name, size_t name_len, char* out) {
    return strlen(install_dir) + name_len <= PATH_LIMIT &&
           os_join_payload_path(out, NATIVE_PATH_CAP, install_dir, name, name_len);
}
