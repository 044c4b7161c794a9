// CRC-32C (Castagnoli polynomial 0x1EDC6F41, reflected 0x82F63B78), the checksum of the blocks
// of records of a data set and of catalog entries. The SSE4.2 crc32 instruction computes it
// where the processor has it; elsewhere a table of 8 x 256 words (slicing by eight) does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zavh::data {

// The CRC-32C of n bytes, continuing from crc (0 to start): crc32c(crc32c(0, a), b) is the
// checksum of a followed by b.
uint32_t crc32c(uint32_t crc, const void* p, size_t n);

// The same by one path only (tests and the benchmark compare them): the table, the crc32
// instruction, and folding by 512-bit carry-less multiplication (AVX-512 and VPCLMULQDQ) with
// the crc32 instruction for the last bytes (false when the processor lacks what the path needs;
// *out unchanged).
uint32_t crc32cTable(uint32_t crc, const void* p, size_t n);
bool crc32cHardware(uint32_t crc, const void* p, size_t n, uint32_t* out);
bool crc32cFolded(uint32_t crc, const void* p, size_t n, uint32_t* out);

}  // namespace zavh::data
