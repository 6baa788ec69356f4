// The failing-call seam's counter, shared by both platforms' file calls.
#include "platform/fault.h"

#include <atomic>

#include "platform/error.h"
#include "platform/os.h"

namespace {
std::atomic<long> g_counted{0};
// 0 means disarmed; otherwise the 1-based count of the call that fails.
std::atomic<long> g_fail_at{0};
std::atomic<bool> g_end_process{false};
}  // namespace

void os_fail_call(long n, bool end_process) {
    g_counted = 0;
    g_end_process = end_process;
    // Stored last, so the seam is armed only once the count is reset and end_process is set.
    g_fail_at = n;
}

long os_calls_counted() { return g_counted.load(); }

bool os_fault_now() {
    const long call = ++g_counted;
    // Fires once: with n = 3 only the third counted call fails, and the count passes 3 after that.
    if (g_fail_at.load() == 0 || call != g_fail_at.load()) return false;
    if (g_end_process) os_end_process_now(137);
    os_set_device_error();
    return true;
}
