// The commit: staged files moved into place, the files they replace kept until every move is made; and the
// recovery of a commit that a killed run left unfinished.
#pragma once
#include <cstdint>

#include "payload/manifest.h"
#include "payload/stage.h"

// How a commit, or the recovery of an earlier run's, ended.
enum class CommitResult {
    committed,    // every entry is in place: the product is the new one
    rolled_back,  // a move failed and every move made was undone: the product is as it was
    stuck,        // a move failed and so did an undo: the product is a mix until the next run finishes it
};

// Notes for each entry whether something is at its path, writes the journal (committing) and flushes it, having
// first put the staged files on the disk (one flush of the volume where the stage has one; otherwise each file was
// flushed as it was staged). Then creates each folder and moves each file into place, a file being replaced moved
// first into the stage (a read-only one keeps its attribute, and gets it back if undone). Marks the commit done
// (journal.h) and removes the stage. A move that fails undoes the moves made, in reverse, and removes the stage
// and the folders the commit created: CommitResult::rolled_back, with *error set to the failed call's
// os_last_error() and path (NATIVE_PATH_CAP bytes) to the product path it concerned. After the done mark, a
// failure to remove the stage is left to the next run (remove_stage) and the result is still committed.
CommitResult commit_stage(Stage* stage, int* error, char* path);

// Removes the stage folder (ending with a separator) and what the installation put in it: the staged files, the
// files replaced, the journal and the done mark. Anything else found there leaves the folder in place. False when
// something could not be removed.
bool remove_stage(const char* folder);

// What finishing the earlier runs' stages found, for the run's report.
enum class Recovery {
    none,            // no stage was there, or only stages from before a commit (removed)
    rolled_forward,  // a commit was finished: the product is the one that run installed
    rolled_back,     // a commit was undone: the product is the one before that run
    stuck,           // a stage could not be finished or undone (os_last_error() of the call that failed)
};

// Finds the stages that killed runs left in the install folder (UTF-8, ending with a separator) and deals with
// each before anything else is done: a stage from before its commit is removed; a commit is rolled forward when
// every entry's staged file is still there or already in place, otherwise back; a done one is removed. Only
// folders named STAGE_PREFIX + number that hold a journal of ours are touched, and empty ones (a run killed between
// making the folder and its journal) that manifest (may be empty) does not list as the product's own. The caller
// holds the folder's lock.
Recovery recover_stages(const char* install_dir, const Manifest& manifest);
