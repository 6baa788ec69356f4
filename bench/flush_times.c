/* The benchmark's flush clock: loaded with LD_PRELOAD into a native extraction, it times every fsync, fdatasync
 * and syncfs the process makes (wall clock, from the call to its return) and appends one line to the file named by
 * BENCH_FLUSH_TIMES when the process exits:
 *
 *     PID fsync_calls fsync_ns fdatasync_calls fdatasync_ns syncfs_calls syncfs_ns
 *
 * A process that made none of these calls (GNU time around the extraction) writes nothing. Built by bench/staging.py:
 *     cc -O2 -shared -fPIC -o flush_times.so flush_times.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

enum { FSYNC, FDATASYNC, SYNCFS, KINDS };
static unsigned long long calls[KINDS], nanoseconds[KINDS];

static unsigned long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (unsigned long long)t.tv_sec * 1000000000ull + (unsigned long long)t.tv_nsec;
}

static int timed(int kind, const char* name, int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, name);
    const unsigned long long t0 = now();
    const int r = real(fd);
    __atomic_add_fetch(&nanoseconds[kind], now() - t0, __ATOMIC_RELAXED);
    __atomic_add_fetch(&calls[kind], 1, __ATOMIC_RELAXED);
    return r;
}

int fsync(int fd) { return timed(FSYNC, "fsync", fd); }
int fdatasync(int fd) { return timed(FDATASYNC, "fdatasync", fd); }
int syncfs(int fd) { return timed(SYNCFS, "syncfs", fd); }

__attribute__((destructor)) static void report(void) {
    const char* path = getenv("BENCH_FLUSH_TIMES");
    if (!path || calls[FSYNC] + calls[FDATASYNC] + calls[SYNCFS] == 0) return;
    FILE* f = fopen(path, "a");
    if (!f) return;
    fprintf(f, "%ld %llu %llu %llu %llu %llu %llu\n", (long)getpid(), calls[FSYNC], nanoseconds[FSYNC],
            calls[FDATASYNC], nanoseconds[FDATASYNC], calls[SYNCFS], nanoseconds[SYNCFS]);
    fclose(f);
}
