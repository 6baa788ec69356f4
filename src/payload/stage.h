// The stage: an installation's files written into a folder of its own under the install folder before any of
// them takes its place, and what the commit will do with each.
#pragma once
#include <cstddef>
#include <cstdint>

#include "payload/extract.h"
#include "payload/journal.h"
#include "payload/manifest.h"
#include "payload/manifest_match.h"

struct VolumeFlush;  // platform/folder.h

// The stage folder's name in the install folder: this prefix and a number, the first that neither the folder nor
// the product's own top-level names use (compared as Windows compares names), so that no product file and no
// earlier stage is ever taken for it. Inside it: the journal (journal.h) and the staged files, named by their
// entry's number ("17"), and at the commit the files they replace ("17.old"). Nothing else is ever put there.
constexpr char STAGE_PREFIX[] = "~jt$stage.";
constexpr char OLD_SUFFIX[] = ".old";

// A file the manifest marks to keep: its stored name, inside the manifest's bytes.
struct KeptName {
    const unsigned char* name;
    size_t length;
};

// One run's stage. Made by open_stage, released by close_stage; used on the extracting thread only.
struct Stage {
    char install_dir[NATIVE_PATH_CAP];  // UTF-8, ending with a separator
    char folder[NATIVE_PATH_CAP];       // the stage folder, ending with a separator
    StageEntry* entries;
    int32_t count, capacity;
    unsigned char* names;
    size_t names_length, names_capacity;
    KeptName* kept;  // the manifest's files to keep, sorted by name (bytes, then length)
    int32_t kept_count;
    VolumeFlush* volume;  // null: each staged file is flushed on its own before it is closed
    bool out_of_memory;   // an entry could not be noted: the run fails
    ManifestMatch match;  // the records met so far held to the manifest (extract_from)
};

// Creates the stage folder in the existing install folder (install_dir, UTF-8 with a separator at its end) and
// its journal (state staging), so that a later run knows the folder for its own even if this one is killed.
// manifest (may be empty) names the product's top-level names to avoid, the files to keep and what the streams must
// write (stage->match); it must outlive the stage. False when the folder or journal cannot be created
// (os_last_error() says why): nothing is left then.
bool open_stage(Stage* stage, const char* install_dir, const Manifest& manifest);

// Releases the stage's memory (not its folder: commit_stage and remove_stage deal with that).
void close_stage(Stage* stage);

// For a file record about to be written: false when the manifest marks the file to keep and a file is already at
// path (its product path), which is then left alone. Otherwise notes the entry and puts the staged file's path
// into staged (NATIVE_PATH_CAP bytes); false with stage->out_of_memory set when the entry cannot be noted.
bool stage_file(Stage* stage, const unsigned char* name, size_t name_len, const char* path, char* staged);

// Notes a directory record's entry; false when it cannot (out of memory).
bool stage_directory(Stage* stage, const unsigned char* name, size_t name_len);

// The staged file of entry index, or the file it replaces (old), into out (NATIVE_PATH_CAP bytes).
void staged_path(const char* folder, int32_t index, bool old, char* out);

// True when the manifest lists a top-level entry of that name, as Windows compares names (name is ASCII).
bool product_has_top_name(const Manifest& manifest, const char* name);

// The product path of an entry (install_dir + its name) into out; false when it has no form here.
bool entry_path(const char* install_dir, const unsigned char* name, size_t name_len, char* out);
