// Streams with unreadable bytes, for the reader's failed reads: glibc's fopencookie over a byte vector.
#include <cerrno>
#include <cstring>
#include <sys/types.h>

#include "support/test_support.h"

namespace {

// One stream's state: the borrowed byte vector, the read position, and the half-open range
// [bad_from, bad_to) whose reads fail. The stream owns it, and close_bytes frees it.
struct BadBytes {
    const std::vector<uint8_t>* bytes;
    int64_t at;
    int64_t bad_from;
    int64_t bad_to;
};

ssize_t read_bytes(void* cookie, char* out, size_t size) {
    auto* s = static_cast<BadBytes*>(cookie);
    const int64_t length = int64_t(s->bytes->size());
    // A read that starts inside the bad range fails with EIO and leaves the position where it is,
    // so every retry fails as well.
    if (s->at >= s->bad_from && s->at < s->bad_to) {
        errno = EIO;
        return -1;
    }
    // The read is clamped to the data's end. At or past the end, end <= at, so the read returns 0
    // (end of file). With 10 bytes, bad range [4,6), position 0 and size 8: end is 8, cut to 4,
    // and 4 bytes are returned.
    int64_t end = s->at + int64_t(size) < length ? s->at + int64_t(size) : length;
    if (s->at < s->bad_from && end > s->bad_from) end = s->bad_from;  // up to the bad bytes; the next read fails
    if (end <= s->at) return 0;
    memcpy(out, s->bytes->data() + s->at, size_t(end - s->at));
    const ssize_t got = ssize_t(end - s->at);
    s->at = end;
    return got;
}

int seek_bytes(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<BadBytes*>(cookie);
    // Seeking past the end is allowed; reads from there return 0.
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->at : int64_t(s->bytes->size());
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    s->at = base + *offset;
    *offset = s->at;
    return 0;
}

int close_bytes(void* cookie) {
    delete static_cast<BadBytes*>(cookie);
    return 0;
}

}  // namespace

FILE* open_with_bad_bytes(const std::vector<uint8_t>& bytes, int64_t bad_from, int64_t bad_to) {
    auto* s = new BadBytes{&bytes, 0, bad_from, bad_to};
    FILE* file = fopencookie(s, "rb", cookie_io_functions_t{read_bytes, nullptr, seek_bytes, close_bytes});
    if (!file) delete s;
    return file;
}
