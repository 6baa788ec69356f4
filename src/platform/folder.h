// What an installation's stage and journal ask of the file system: a lock on a folder, its entries, one flush
// of a whole volume (and os_move_file, file.h).
#pragma once
#include <cstddef>

// Paths are UTF-8 (see platform/os.h).

// Calls visit(context, name) for each entry of the folder at path (not "." and ".."), in no particular order,
// until it returns false. False when the folder cannot be read (os_last_error() says why).
bool os_list_folder(const char* path, bool (*visit)(void* context, const char* name), void* context);

// One installation at a time on a folder: a lock that the system releases when its process ends, however it ends.
struct FolderLock;
enum class LockResult {
    locked,  // *lock holds the folder until os_unlock_folder
    busy,    // another process (or another lock of this one) holds it
    failed,  // the folder cannot be opened to lock it (os_last_error() says why)
};
// Locks the existing folder at path, by its identity on the volume (not by its name: a second path to the same
// folder finds it locked too). Linux: flock on the folder itself. Windows: a named mutex for the volume's serial
// number and the folder's file index (Global\ where the account may create one, else the session's own); only the
// thread that locked may unlock, and a lock whose thread ended is taken over by the next.
LockResult os_lock_folder(const char* path, FolderLock** lock);
// Releases and frees the lock; null is fine.
void os_unlock_folder(FolderLock* lock);

// Everything written on one volume put on the disk at once, where the process may (Linux: syncfs; Windows:
// FlushFileBuffers on the volume, which takes an administrator).
struct VolumeFlush;
// For the volume that holds the existing path: null when the process may not flush it whole (then each file is
// flushed on its own).
VolumeFlush* os_open_volume_flush(const char* path);
// Puts everything written on the volume so far on the disk; false when it fails (os_last_error() says why).
// Counted by the failing-call seam.
bool os_flush_volume(VolumeFlush* volume);
// Releases it; null is fine.
void os_close_volume_flush(VolumeFlush* volume);
