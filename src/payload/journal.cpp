// The journal's bytes: written whole and flushed, read back and checked.
#include "payload/journal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "payload/checksum.h"
#include "payload/extract.h"
#include "payload/format.h"
#include "platform/disk.h"
#include "platform/file.h"

namespace {

// Magic (8 bytes), state byte (1) and entry count (4) come before the first entry; the 4-byte CRC
// follows the last entry.
constexpr int32_t JOURNAL_HEAD = 8 + 1 + 4;
// Each entry's fixed part is its type, its existed flag and a big-endian 16-bit name length,
// followed by the name bytes.
constexpr int32_t ENTRY_HEAD = 4;

bool write_and_flush(const char* path, const unsigned char* bytes, size_t length) {
    FILE* file = os_create_file(path);
    if (!file) return false;
    // A short write counts as a failure. The flush runs only after a whole write, so the bytes
    // reach the disk before the caller relies on them.
    bool ok = os_write(file, bytes, length) == length && os_flush_file(file);
    // The file is closed even after a failed write. A failing close also fails the result, since
    // buffered bytes can be lost there.
    if (fclose(file) != 0) ok = false;
    return ok;
}

}  // namespace

void stage_member(const char* folder, const char* name, char* out) {
    const size_t folder_len = strlen(folder), name_len = strlen(name);
    // The cap counts the terminator: with a cap of 260, folder and name together may be at most
    // 259 bytes.
    if (folder_len + name_len >= NATIVE_PATH_CAP) {
        out[0] = '\0';
        return;
    }
    memcpy(out, folder, folder_len);
    // Copies the name's terminator as well.
    memcpy(out + folder_len, name, name_len + 1);
}

bool write_journal(const char* folder, unsigned char state, const StageEntry* entries, int32_t count,
                   const unsigned char* names) {
    // Example: two entries with 5- and 7-byte names give 13 + 4 + (4 + 5) + (4 + 7) = 37 bytes,
    // with the CRC at bytes 33 to 36.
    size_t length = JOURNAL_HEAD + 4;
    for (int32_t i = 0; i < count; ++i) length += ENTRY_HEAD + entries[i].name_len;
    auto* bytes = static_cast<unsigned char*>(malloc(length));
    if (!bytes) return false;
    memcpy(bytes, JOURNAL_MAGIC, 8);
    bytes[8] = state;
    write_be32(bytes + 9, uint32_t(count));
    unsigned char* p = bytes + JOURNAL_HEAD;
    for (int32_t i = 0; i < count; ++i) {
        const StageEntry& e = entries[i];
        p[0] = e.type;
        p[1] = e.existed ? 1 : 0;
        // Big-endian: a name_len of 300 is stored as 1 then 44.
        p[2] = uint8_t(e.name_len >> 8);
        p[3] = uint8_t(e.name_len);
        memcpy(p + ENTRY_HEAD, names + e.name_at, e.name_len);
        p += ENTRY_HEAD + e.name_len;
    }
    // The CRC covers every byte before it, header included, so read_journal can tell a torn
    // rewrite from a whole one.
    write_be32(p, block_checksum(bytes, int32_t(length - 4)));
    char path[NATIVE_PATH_CAP];
    stage_member(folder, JOURNAL_NAME, path);
    // The file is created or truncated and written whole. The buffer is freed whether or not the
    // write succeeded.
    const bool ok = write_and_flush(path, bytes, length);
    free(bytes);
    return ok;
}

bool write_done(const char* folder) {
    char path[NATIVE_PATH_CAP];
    stage_member(folder, DONE_NAME, path);
    // The done file holds only the magic, and read_journal accepts it only at exactly that length.
    return write_and_flush(path, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC);
}

namespace {

// The whole file at path in a malloc'd buffer; null when it is not a readable file.
unsigned char* read_whole(const char* path, size_t* length) {
    uint64_t size = 0;
    if (os_entry_kind(path, &size) != EntryKind::file || size > uint64_t(INT32_MAX)) return nullptr;
    FILE* file = os_open_file(path);
    if (!file) return nullptr;
    // One byte more than the file, so a zero-length file still gets a buffer (malloc(0) may return
    // null).
    auto* bytes = static_cast<unsigned char*>(malloc(size_t(size) + 1));
    const bool ok = bytes && fread(bytes, 1, size_t(size), file) == size_t(size);
    fclose(file);
    if (!ok) {
        free(bytes);
        return nullptr;
    }
    *length = size_t(size);
    return bytes;
}

// The entries of a journal whose CRC matched; false when they do not fill it exactly.
bool parse_entries(const unsigned char* bytes, size_t length, StageEntry** entries, int32_t* count,
                   unsigned char** names) {
    const uint32_t n = read_be32(bytes + 9);
    // Every entry takes at least ENTRY_HEAD bytes, so a larger count cannot fit. It is refused
    // before anything is allocated for it.
    if (n > length / ENTRY_HEAD) return false;
    *entries = static_cast<StageEntry*>(calloc(n ? n : 1, sizeof(StageEntry)));
    *names = static_cast<unsigned char*>(malloc(length));
    // On false the caller frees whatever was allocated here.
    if (!*entries || !*names) return false;
    size_t at = JOURNAL_HEAD, names_at = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Room for this entry's head must remain before the trailing CRC.
        if (length - 4 - at < size_t(ENTRY_HEAD)) return false;
        StageEntry& e = (*entries)[i];
        e.type = bytes[at];
        e.existed = bytes[at + 1] != 0;
        e.name_len = uint16_t(bytes[at + 2] << 8 | bytes[at + 3]);
        e.name_at = uint32_t(names_at);
        at += ENTRY_HEAD;
        // The name must also end before the CRC, and only directory and file entries are accepted.
        if (length - 4 - at < e.name_len || (e.type != RECORD_DIR && e.type != RECORD_FILE)) return false;
        memcpy(*names + names_at, bytes + at, e.name_len);
        names_at += e.name_len;
        at += e.name_len;
    }
    *count = int32_t(n);
    // The entries must end exactly at the CRC; leftover bytes make the journal unreadable.
    return at == length - 4;
}

}  // namespace

JournalFound read_journal(const char* folder, StageEntry** entries, int32_t* count, unsigned char** names,
                          bool cut_is_ours) {
    *entries = nullptr;
    *names = nullptr;
    *count = 0;
    char path[NATIVE_PATH_CAP];
    size_t length = 0;
    stage_member(folder, DONE_NAME, path);
    unsigned char* bytes = read_whole(path, &length);
    // The done file is checked first: once it holds exactly the magic, the journal's contents no
    // longer matter.
    const bool done = bytes && length == sizeof JOURNAL_MAGIC && memcmp(bytes, JOURNAL_MAGIC, length) == 0;
    free(bytes);
    if (done) return JournalFound::done;
    stage_member(folder, JOURNAL_NAME, path);
    bytes = read_whole(path, &length);
    // A file holding only a prefix of the magic, a zero-length one included, was cut while being
    // created.
    if (bytes && length < sizeof JOURNAL_MAGIC && memcmp(bytes, JOURNAL_MAGIC, length) == 0) {
        free(bytes);
        return cut_is_ours ? JournalFound::staging : JournalFound::none;
    }
    // A file that cannot be read, or does not start with the full magic, is not a journal.
    if (!bytes || length < sizeof JOURNAL_MAGIC || memcmp(bytes, JOURNAL_MAGIC, sizeof JOURNAL_MAGIC) != 0) {
        free(bytes);
        return JournalFound::none;
    }
    // Cut short or torn while rewritten: no move had begun, as the journal is flushed before the first.
    JournalFound found = JournalFound::staging;
    // Only a committing journal with a matching CRC is parsed. A CRC mismatch, the staging state
    // or any other state byte leaves staging. A committing journal whose entries fail to parse
    // becomes none, with every output emptied.
    if (length >= size_t(JOURNAL_HEAD + 4) && read_be32(bytes + length - 4) == block_checksum(bytes, int32_t(length - 4)) &&
        bytes[8] == JOURNAL_COMMITTING) {
        found = parse_entries(bytes, length, entries, count, names) ? JournalFound::committing : JournalFound::none;
        if (found == JournalFound::none) {
            free(*entries);
            free(*names);
            *entries = nullptr;
            *names = nullptr;
            *count = 0;
        }
    }
    free(bytes);
    return found;
}
