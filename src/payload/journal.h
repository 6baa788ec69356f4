// The commit's journal: the stage's entries, written and flushed before the first move, so that a run killed during
// the commit is finished or undone by the next one.
#pragma once
#include <cstddef>
#include <cstdint>

// The journal file (JOURNAL_NAME in the stage folder, stage.h): JOURNAL_MAGIC (8 bytes), the state (1: 'S' staging, 'C'
// committing), the entry count (4, big-endian), the entries (type 1, existed 1, name length 2, the stored name),
// and the CRC-32 of everything before it (4). Rewritten whole from 'S' to 'C'; a journal whose magic is right and
// whose CRC is not was cut while being rewritten, before any move.
// The commit's end is a second file, DONE_NAME, holding JOURNAL_MAGIC alone: every move was made.
constexpr char JOURNAL_NAME[] = "journal";
constexpr unsigned char JOURNAL_MAGIC[8] = {'j', 't', 's', 't', 'a', 'g', 'e', '1'};
constexpr char DONE_NAME[] = "done";
constexpr unsigned char JOURNAL_STAGING = 'S';
constexpr unsigned char JOURNAL_COMMITTING = 'C';

// What the commit makes of one entry, in the record streams' order.
struct StageEntry {
    unsigned char type;  // RECORD_DIR or RECORD_FILE
    bool existed;        // set when the journal is written: something was at the path before the commit
    uint16_t name_len;
    uint32_t name_at;  // offset of the stored name (code page 936, as the records have it) in the stage's names
};

// The path of name in the stage folder (ending with a separator) into out (NATIVE_PATH_CAP bytes); empty, naming
// nothing, when it does not fit.
void stage_member(const char* folder, const char* name, char* out);

// Writes the journal of the stage folder (ending with a separator), created or truncated, with state and count
// entries whose names lie in names, then flushes it to the disk. False when a call fails (os_last_error() says
// why).
bool write_journal(const char* folder, unsigned char state, const StageEntry* entries, int32_t count,
                   const unsigned char* names);

// Writes DONE_NAME in the stage folder and flushes it. False when a call fails.
bool write_done(const char* folder);

// What read_journal found in a folder.
enum class JournalFound {
    none,        // no journal with the magic, and no DONE_NAME: not a stage of ours (left alone)
    staging,     // nothing was moved: the stage is only to be removed (also a journal cut while rewritten)
    committing,  // a commit may have moved some entries: *entries and *names filled (the caller frees them)
    done,        // every move was made: the stage is only to be removed
};

// Reads the journal of the stage folder (ending with a separator). For committing, *entries (count *count) and
// *names are malloc'd; the caller frees both. A journal that cannot be read (or no memory for it) reads as none:
// nothing is done to a stage that cannot be understood now. A journal cut short within its magic (a run killed as
// it created the file) reads as staging when cut_is_ours, else as none (the folder may be the product's own).
JournalFound read_journal(const char* folder, StageEntry** entries, int32_t* count, unsigned char** names,
                          bool cut_is_ours);
