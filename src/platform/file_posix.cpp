// Files on Linux: the path's bytes as they are; nothing holds a file against writing, so creating one is fopen "wb".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fault.h"
#include "platform/file.h"

FILE* os_open_file(const char* path) { return fopen(path, "rb"); }

FILE* os_open_file_held(const char* path) { return fopen(path, "rb"); }

FILE* os_create_file(const char* path) { return os_fault_now() ? nullptr : fopen(path, "wb"); }

FILE* os_create_temporary(const char* path) { return os_create_file(path); }

size_t os_write(FILE* file, const void* data, size_t length) {
    return os_fault_now() ? 0 : fwrite(data, 1, length, file);
}

// A rename does not care whether the file is open; it always replaces, so what is at to is looked at first.
MoveResult os_move_open_file(FILE*, const char* from, const char* to, bool replace) {
    if (os_fault_now()) return MoveResult::refused;
    struct stat there;
    if (!replace && lstat(to, &there) == 0) return MoveResult::exists;
    return os_replace_file(from, to) ? MoveResult::moved : MoveResult::refused;
}

bool os_flush_file(FILE* file) { return !os_fault_now() && fflush(file) == 0 && fsync(fileno(file)) == 0; }

void os_start_writeback(FILE* file) { sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE); }

bool os_replace_file(const char* from, const char* to) { return !os_fault_now() && rename(from, to) == 0; }

bool os_move_file(const char* from, const char* to) {
    if (os_fault_now()) return false;
    struct stat there;
    if (lstat(to, &there) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from, to) == 0;
}

bool os_remove_file(const char* path) { return !os_fault_now() && unlink(path) == 0; }
