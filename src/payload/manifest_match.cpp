// Holds each record of the streams to the manifest's entry for it.
#include "payload/manifest_match.h"

#include <cstdlib>
#include <cstring>

#include "payload/names.h"

namespace {

int compare_dirs(const void* a, const void* b) {
    const auto* x = static_cast<const ListedDirectory*>(a);
    const auto* y = static_cast<const ListedDirectory*>(b);
    // Orders the directory index by stored name, the same order used by qsort and by bsearch.
    return compare_stored_names(x->name, x->length, y->name, y->length);
}

bool same_name(const ManifestEntry& entry, const Record& record) {
    return entry.name_len == record.name_len && memcmp(entry.name, record.name, record.name_len) == 0;
}

// A directory record that repeats one whose entry the streams have passed.
bool repeats_met_directory(const ManifestMatch* match, const Record& record) {
    if (match->dir_count == 0) return false;
    const ListedDirectory key{record.name, record.name_len, 0};
    const auto* found = static_cast<const ListedDirectory*>(
        bsearch(&key, match->dirs, size_t(match->dir_count), sizeof key, compare_dirs));
    // A directory whose entry still lies ahead of the cursor is not a repeat; it has to arrive as
    // the next entry instead.
    return found && found->after <= match->cursor.pos;
}

}  // namespace

bool open_manifest_match(ManifestMatch* match, const Manifest& manifest) {
    memset(match, 0, sizeof *match);
    start_manifest(&match->cursor, manifest);
    // Without a manifest, every record agrees.
    match->active = manifest.length > 0;
    ManifestEntry entry;
    int32_t count = 0;
    ManifestCursor walk = match->cursor;
    while (next_manifest_entry(&walk, &entry) == WalkResult::record) count += entry.type == RECORD_DIR ? 1 : 0;
    if (count == 0) return true;
    match->dirs = static_cast<ListedDirectory*>(malloc(size_t(count) * sizeof(ListedDirectory)));
    if (!match->dirs) return false;
    walk = match->cursor;
    while (next_manifest_entry(&walk, &entry) == WalkResult::record)
        if (entry.type == RECORD_DIR)
            match->dirs[match->dir_count++] = ListedDirectory{entry.name, entry.name_len, walk.pos};
    qsort(match->dirs, size_t(count), sizeof(ListedDirectory), compare_dirs);
    return true;
}

void close_manifest_match(ManifestMatch* match) {
    free(match->dirs);
    match->dirs = nullptr;
    match->dir_count = 0;
}

bool match_record(ManifestMatch* match, const Record& record) {
    if (!match->active) return true;
    // Later pieces of a file spanning blocks have no entry of their own.
    if (record.type == RECORD_PIECE && record.piece_offset != 0) return true;
    ManifestCursor next = match->cursor;
    ManifestEntry entry;
    // Peeks at the next entry without moving the cursor; the cursor moves only when the record
    // agrees.
    const bool listed = next_manifest_entry(&next, &entry) == WalkResult::record && same_name(entry, record);
    if (record.type == RECORD_DIR) {
        if (listed && entry.type == RECORD_DIR) {
            match->cursor = next;
            return true;
        }
        // A directory that is not next in the manifest must repeat one already passed.
        return repeats_met_directory(match, record);
    }
    // For a file's first piece, the size compared is the whole file's, not this piece's.
    const uint32_t size = record.type == RECORD_PIECE ? record.whole_size : uint32_t(record.data_len);
    if (!listed || entry.type != RECORD_FILE || entry.size != size) return false;
    match->cursor = next;
    return true;
}

bool manifest_all_met(const ManifestMatch* match) {
    if (!match->active) return true;
    ManifestCursor next = match->cursor;
    ManifestEntry entry;
    // Every entry has been met when the next thing in the manifest is its ending byte.
    return next_manifest_entry(&next, &entry) == WalkResult::end;
}
