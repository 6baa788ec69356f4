// Folders on Windows: FindFirstFileW, MoveFileExW without replacing, a named mutex per folder identity, a
// volume handle's flush.
#include <windows.h>

#include <cwchar>

#include "platform/fault.h"
#include "platform/folder.h"
#include "platform/text_win.h"

bool os_list_folder(const char* path, bool (*visit)(void* context, const char* name), void* context) {
    wchar_t pattern[WIDE_PATH_CAP];
    if (!wide_path(path, pattern) || wcslen(pattern) + 3 > WIDE_PATH_CAP) return false;
    size_t len = wcslen(pattern);
    while (len > 0 && (pattern[len - 1] == L'\\' || pattern[len - 1] == L'/')) pattern[--len] = L'\0';
    wcscat(pattern, L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE) return false;
    bool stopped = false;
    do {
        if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
        char name[4 * MAX_PATH];
        stopped = utf8_from_utf16(found.cFileName, name, sizeof name) && !visit(context, name);
    } while (!stopped && FindNextFileW(find, &found));
    const DWORD error = stopped ? ERROR_SUCCESS : GetLastError();
    const bool ok = stopped || error == ERROR_NO_MORE_FILES;
    FindClose(find);
    SetLastError(error);
    return ok;
}

struct FolderLock {
    HANDLE mutex;
};

namespace {

// The folder's identity on its volume: the volume's serial number and the folder's file index.
bool folder_identity(const char* path, wchar_t* out, size_t cap) {
    wchar_t wide[WIDE_PATH_CAP];
    if (!wide_path(path, wide)) return false;
    HANDLE folder = CreateFileW(wide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(folder, &info) != 0;
    const DWORD error = GetLastError();
    CloseHandle(folder);
    SetLastError(error);
    if (ok)
        swprintf(out, cap, L"jitong-setup-%08lx-%08lx%08lx", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                 info.nFileIndexLow);
    return ok;
}

}  // namespace

LockResult os_lock_folder(const char* path, FolderLock** lock) {
    *lock = nullptr;
    wchar_t identity[64], name[80];
    if (!folder_identity(path, identity, 64)) return LockResult::failed;
    // Global\ reaches every session (a second installer started over remote desktop); an account that may not
    // create global objects takes its session's.
    swprintf(name, 80, L"Global\\%ls", identity);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (!mutex) {
        swprintf(name, 80, L"Local\\%ls", identity);
        mutex = CreateMutexW(nullptr, FALSE, name);
    }
    if (!mutex) return LockResult::failed;
    // WAIT_ABANDONED: the process that held it ended without releasing it; the lock is this one's now.
    const DWORD waited = WaitForSingleObject(mutex, 0);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        SetLastError(ERROR_LOCK_VIOLATION);
        return waited == WAIT_TIMEOUT ? LockResult::busy : LockResult::failed;
    }
    *lock = new FolderLock{mutex};
    return LockResult::locked;
}

void os_unlock_folder(FolderLock* lock) {
    if (!lock) return;
    ReleaseMutex(lock->mutex);
    CloseHandle(lock->mutex);
    delete lock;
}

struct VolumeFlush {
    HANDLE volume;
};

VolumeFlush* os_open_volume_flush(const char* path) {
    wchar_t wide[WIDE_PATH_CAP], root[MAX_PATH], device[MAX_PATH + 8];
    if (!wide_path(path, wide) || !GetVolumePathNameW(wide, root, MAX_PATH)) return nullptr;
    // "C:\" becomes "\\.\C:"; a volume mounted in a folder has no such name and is flushed file by file.
    const size_t len = wcslen(root);
    if (len != 3 || root[1] != L':') return nullptr;
    swprintf(device, MAX_PATH + 8, L"\\\\.\\%lc:", root[0]);
    HANDLE volume = CreateFileW(device, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    if (volume == INVALID_HANDLE_VALUE) return nullptr;
    // A volume the system opens but does not flush whole (wine's, a network drive's) is flushed file by file.
    if (!FlushFileBuffers(volume)) {
        CloseHandle(volume);
        return nullptr;
    }
    return new VolumeFlush{volume};
}

bool os_flush_volume(VolumeFlush* volume) {
    if (os_fault_now()) return false;
    return FlushFileBuffers(volume->volume) != 0;
}

void os_close_volume_flush(VolumeFlush* volume) {
    if (!volume) return;
    CloseHandle(volume->volume);
    delete volume;
}
