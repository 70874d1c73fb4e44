// Fuzz target: a Monkey's Audio file in memory, opened, decoded block range by block range and
// MD5-checked, then decoded frame by frame (DecodeFrames). Any outcome but a crash, a sanitizer report or a hang is fine.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "APEDecompress.h"
#include "APEMemoryIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    APE::CMemoryIO io(data, size);
    APE::CAPEDecompress dec;
    if (dec.Open(&io) != APE::ERROR_SUCCESS) return 0;
    const APE::APEFileInfo &info = dec.GetInfo();
    // Decode in chunks into a fixed buffer; a header may claim far more audio than the input
    // holds, so stop after a bounded amount (damaged frames stop it much earlier).
    const int64_t chunk = 4096;
    std::vector<unsigned char> buf(size_t(chunk) * size_t(info.blockAlign));
    const int64_t limit = info.totalBlocks < 3000000 ? info.totalBlocks : 3000000;
    for (int64_t at = 0; at < limit; at += chunk) {
        const int64_t n = limit - at < chunk ? limit - at : chunk;
        if (dec.GetData(at, n, buf.data()) != APE::ERROR_SUCCESS) break;
    }
    // A block range from the middle, then the checksum.
    if (info.totalBlocks > 2) dec.GetData(info.totalBlocks / 2, 1, buf.data());
    dec.VerifyMD5();
    // Every frame in order with the MD5 beside, on the caller's thread and on two workers, up to
    // the same bound.
    for (int threads : {1, 2}) {
        int64_t blocks = 0;
        dec.DecodeFrames(threads, true, [&](uint32_t, const unsigned char *, int64_t n) {
            blocks += n;
            return blocks < limit;
        });
    }
    return 0;
}
