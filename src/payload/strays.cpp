// Finds, and after the pre-flight removes, an earlier kind of installer's temporaries in the product's folders.
#include "payload/strays.h"

#include <cstdio>
#include <cstring>

#include "payload/extract.h"
#include "payload/names.h"
#include "payload/stage.h"
#include "platform/disk.h"
#include "platform/file.h"
#include "platform/os.h"

namespace {

// True when the manifest lists a file at folder's stored name + "\" + TEMPORARY_NAME (Windows' case folding of
// ASCII): then it is the product's own.
bool product_file_there(const Manifest& manifest, const unsigned char* folder, size_t folder_len) {
    ManifestCursor cursor;
    start_manifest(&cursor, manifest);
    ManifestEntry entry;
    while (next_manifest_entry(&cursor, &entry) == WalkResult::record) {
        if (entry.type != RECORD_FILE || entry.name_len <= folder_len + 1) continue;
        if (memcmp(entry.name, folder, folder_len) != 0 || entry.name[folder_len] != '\\') continue;
        if (same_ascii_name(entry.name + folder_len + 1, entry.name_len - folder_len - 1, TEMPORARY_NAME)) return true;
    }
    return false;
}

// The stray in the folder at path (its name, with no separator at its end): its rounded size, removed when asked.
uint64_t stray_in(const char* folder, uint64_t cluster, bool remove) {
    char path[NATIVE_PATH_CAP];
    uint64_t size = 0;
    if (snprintf(path, sizeof path, "%s%c%s", folder, os_separator(), TEMPORARY_NAME) >= int(sizeof path)) return 0;
    if (os_entry_kind(path, &size) != EntryKind::file) return 0;
    if (remove && !os_remove_file(path)) return 0;
    return (size + cluster - 1) / cluster * cluster;
}

}  // namespace

uint64_t stray_temporaries(const char* install_dir, const Manifest& manifest, uint64_t cluster, bool remove) {
    if (cluster == 0) cluster = 1;
    char folder[NATIVE_PATH_CAP];
    uint64_t bytes = 0;
    const unsigned char top[1] = {0};
    snprintf(folder, sizeof folder, "%s", install_dir);
    const size_t len = strlen(folder);
    if (len > 1) folder[len - 1] = '\0';  // its separator: stray_in puts one back
    if (!product_file_there(manifest, top, 0)) bytes += stray_in(folder, cluster, remove);
    ManifestCursor cursor;
    start_manifest(&cursor, manifest);
    ManifestEntry entry;
    while (next_manifest_entry(&cursor, &entry) == WalkResult::record) {
        if (entry.type != RECORD_DIR || product_file_there(manifest, entry.name, entry.name_len)) continue;
        if (entry_path(install_dir, entry.name, entry.name_len, folder)) bytes += stray_in(folder, cluster, remove);
    }
    return bytes;
}
