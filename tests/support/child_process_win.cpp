// Child processes on Windows: there is no fork; the tests that need one are skipped there.
#include "support/child_process.h"

int run_in_child(int (*)(void*), void*) { return -1; }
