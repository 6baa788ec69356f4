// Child processes on Linux: fork, the child's output dropped, waitpid.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "support/child_process.h"

int run_in_child(int (*body)(void* context), void* context) {
    // Flushed before fork so that buffered output is written once, by the parent, and is not left
    // pending in the child's copy of the buffers.
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        _exit(body(context));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    // A child ended by a signal gives 128 plus the signal's number, as shells report it; SIGKILL
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
