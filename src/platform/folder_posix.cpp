// Folders on Linux: readdir, rename after a look, flock on the folder, syncfs.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/fault.h"
#include "platform/folder.h"

bool os_list_folder(const char* path, bool (*visit)(void* context, const char* name), void* context) {
    DIR* dir = opendir(path);
    if (!dir) return false;
    // readdir returns null both at the end of the folder and on an error. Only an error sets
    // errno, so it is cleared here and read after the loop to tell the two apart.
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        if (!visit(context, entry->d_name)) break;
    }
    // closedir may change errno, so the reading's own error is kept and put back for the caller.
    const int error = errno;
    closedir(dir);
    errno = error;
    return error == 0;
}

struct FolderLock {
    int fd;
};

LockResult os_lock_folder(const char* path, FolderLock** lock) {
    *lock = nullptr;
    // O_DIRECTORY refuses a path that is not a folder. O_CLOEXEC keeps a started child from
    // inheriting the descriptor, which would otherwise keep the flock held after this process
    // ends.
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LockResult::failed;
    // LOCK_NB returns at once rather than waiting. EWOULDBLOCK means another open of the folder
    // holds the lock, even one made by this process.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return error == EWOULDBLOCK ? LockResult::busy : LockResult::failed;
    }
    *lock = new FolderLock{fd};
    return LockResult::locked;
}

void os_unlock_folder(FolderLock* lock) {
    if (!lock) return;
    close(lock->fd);  // releases the flock
    delete lock;
}

struct VolumeFlush {
    int fd;
};

VolumeFlush* os_open_volume_flush(const char* path) {
    // Any existing file or folder will do, since syncfs flushes the whole file system that holds
    // the descriptor.
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? nullptr : new VolumeFlush{fd};
}

bool os_flush_volume(VolumeFlush* volume) {
    // A simulated failure returns before syncfs, so it never touches the volume.
    if (os_fault_now()) return false;
    return syncfs(volume->fd) == 0;
}

void os_close_volume_flush(VolumeFlush* volume) {
    if (!volume) return;
    close(volume->fd);
    delete volume;
}
