// Running a piece of a test in a child process, so that the child may be ended mid-way as a kill would end it.
#pragma once

// Runs body(context) in a child process (fork) and waits for it: its exit status, or -1 when the platform has no
// fork (Windows: the caller skips the test). The child ends with body's return value; stdout goes to /dev/null.
int run_in_child(int (*body)(void* context), void* context);
