// A test seam: the Nth file-system call from now fails, as a full disk or a failing drive would make it.
#pragma once

// The calls counted, each once per call: creating a file (os_create_file, os_create_temporary), writing to one
// (os_write), flushing (os_flush_file, os_flush_volume), moving (os_move_file, os_move_open_file,
// os_replace_file), removing (os_remove_file, os_rmdir), creating a folder (os_mkdir) and changing attributes
// (os_remove_file's clearing of a read-only one is part of the remove). Reads and look-ups are not counted.
//
// os_fail_call(n) arms the seam: the nth counted call after it fails (n >= 1) with the system's error for a
// failed device (EIO; ERROR_IO_DEVICE on Windows) and nothing done; every other call goes through. n = 0
// disarms it. With end_process, the process ends at once instead of making the nth call (exit status 137), as a
// kill or a power cut would stop it there. os_calls_counted() says how many counted calls were made since the last os_fail_call, so a test
// can run once to learn the number and then fail each in turn. Any thread may call these; the count is shared by
// the whole process, so a test arms it only around one run of the code under test.
void os_fail_call(long n, bool end_process = false);
long os_calls_counted();

// For the platform layer's own calls: counts one call, and true when it is the one to fail (the system's error
// is then set as above).
bool os_fault_now();
