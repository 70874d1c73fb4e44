// The wave format record: clearing it to its defaults and copying it. Layout checks live here;
// nothing in this file reads or prints the record's text fields.
#include <cstddef>
#include <cstring>

#include "zuWave.h"

// Fixes the byte layout of the wave format record at compile time, then offers a reset to defaults
// and a whole-record copy. Both functions work on the record as one flat block and return ZU_FALSE
// for a null argument.
static_assert(sizeof(zuWaveInfo) == 224, "zuWaveInfo is shared with the host: 224 bytes");
static_assert(offsetof(zuWaveInfo, file_type) == 0, "zuWaveInfo.file_type");
static_assert(offsetof(zuWaveInfo, file_desc) == 32, "zuWaveInfo.file_desc");
// Each offset is the sum of the sizes before it: 32 + 128 = 160 here, and 32 more give 192 for
// buffer_size.
static_assert(offsetof(zuWaveInfo, file_filter) == 160, "zuWaveInfo.file_filter");
static_assert(offsetof(zuWaveInfo, buffer_size) == 192, "zuWaveInfo.buffer_size");
static_assert(offsetof(zuWaveInfo, header_size) == 196, "zuWaveInfo.header_size");
static_assert(offsetof(zuWaveInfo, samp_bit) == 200, "zuWaveInfo.samp_bit");
static_assert(offsetof(zuWaveInfo, num_channel) == 204, "zuWaveInfo.num_channel");
// Four 4-byte integers from 192 end at 208, a multiple of 8, so the double needs no padding before
// it.
static_assert(offsetof(zuWaveInfo, samp_rate) == 208, "zuWaveInfo.samp_rate");
static_assert(offsetof(zuWaveInfo, bit_rate) == 216, "zuWaveInfo.bit_rate");
static_assert(offsetof(zuWaveInfo, length) == 220, "zuWaveInfo.length");
static_assert(sizeof(zuWaveInfo::header_size) == 4 && sizeof(zuWaveInfo::bit_rate) == 4 &&
                  sizeof(zuWaveInfo::length) == 4,
              "the host's long fields are 32 bits");

extern "C" {

zuBool zuInitWaveInfo(zuWaveInfo *wave_info) {
    if (wave_info == nullptr) return ZU_FALSE;
    // Clearing must come first, or it would wipe the defaults set below. Fields without a default,
    // such as buffer_size and length, stay 0.
    std::memset(wave_info, 0, sizeof *wave_info);
    wave_info->num_channel = 1;
    wave_info->samp_bit = 16;
    wave_info->samp_rate = 8000.0;
    return ZU_TRUE;
}

zuBool zuCopyWaveInfo(zuWaveInfo *dest_info, zuWaveInfo *src_info) {
    if (dest_info == nullptr || src_info == nullptr) return ZU_FALSE;
    // Overlapping records, or a record copied onto itself, are allowed, hence memmove.
    std::memmove(dest_info, src_info, sizeof *dest_info);
    return ZU_TRUE;
}

}  // extern "C"
