// The record streams held to the manifest, record by record, as an installation meets them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "payload/manifest.h"
#include "payload/records.h"

// A directory the manifest lists: its stored name, inside the manifest's bytes, and where its entry ends.
struct ListedDirectory {
    const unsigned char* name;
    size_t length;
    int32_t after;  // the cursor's position once its entry is passed
};

// The pre-flight checked the installation by its manifest: what the streams then write must be exactly that.
// Every file record (and the first piece of a file spanning blocks) is the manifest's next entry, a file of that
// name, byte for byte, and size (a kept entry as a file); a directory record is the next entry, or repeats one the
// streams already met (each block repeats the directories its first entry lies in); the last block leaves no
// entry unmet. Pieces after a file's first are the extraction's to match against the file begun. With an empty
// manifest (a payload without one) every record agrees. Made by open_manifest_match; used on the extracting thread.
struct ManifestMatch {
    ManifestCursor cursor;
    bool active;            // the payload has a manifest
    ListedDirectory* dirs;  // the manifest's directories, sorted by name (bytes, then length)
    int32_t dir_count;
};

// Starts matching against manifest, which must outlive the match. False when memory for its directory index runs
// out (nothing is left allocated then).
bool open_manifest_match(ManifestMatch* match, const Manifest& manifest);
void close_manifest_match(ManifestMatch* match);

// True when the record (a directory, file or piece record the walk just read) agrees with the manifest; the
// match moves past its entry.
bool match_record(ManifestMatch* match, const Record& record);

// True when the streams have met every entry of the manifest.
bool manifest_all_met(const ManifestMatch* match);
