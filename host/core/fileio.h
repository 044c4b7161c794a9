// Whole transfers at an offset of a file descriptor, resumed after interruptions and short
// transfers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zavh {

// Read n bytes at off; false on an error (errno tells) or when the file ends first (errno 0).
bool preadAll(int fd, void* p, size_t n, int64_t off);
// Write n bytes at off; false on an error (errno tells).
bool pwriteAll(int fd, const void* p, size_t n, int64_t off);

}  // namespace zavh
