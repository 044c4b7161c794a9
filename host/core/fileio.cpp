/*
 * Repeats pread and pwrite until the whole count is moved, without touching the descriptor's own
 * file position; a count of zero succeeds without a system call.
 */
#include "host/core/fileio.h"

#include <unistd.h>

#include <cerrno>

namespace zavh {

// Read all bytes at an offset.
bool preadAll(int fd, void* p, size_t n, int64_t off) {
    uint8_t* b = (uint8_t*)p;
    while (n) {
        ssize_t k = pread(fd, b, n, (off_t)off);
        if (k <= 0) {
            if (k < 0 && errno == EINTR) continue;
            // A read that meets the end of the file does not set errno, so an old value is cleared
            // to tell this from an error.
            if (k == 0) errno = 0;
            return false;
        }
        b += k;
        n -= (size_t)k;
        off += k;
    }
    return true;
}

// Write all bytes at an offset.
bool pwriteAll(int fd, const void* p, size_t n, int64_t off) {
    const uint8_t* b = (const uint8_t*)p;
    while (n) {
        ssize_t k = pwrite(fd, b, n, (off_t)off);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        b += k;
        n -= (size_t)k;
        off += k;
    }
    return true;
}

}  // namespace zavh
