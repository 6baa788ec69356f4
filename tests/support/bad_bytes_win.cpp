// Streams with unreadable bytes: the Windows C library has no custom streams.
#include "support/test_support.h"

FILE* open_with_bad_bytes(const std::vector<uint8_t>&, int64_t, int64_t) { return nullptr; }
