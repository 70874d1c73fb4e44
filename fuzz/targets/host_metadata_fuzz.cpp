// Fuzz target over the host's reader of input metadata (host/metadata.cpp): the input is an audio
// file's bytes (FLAC metadata blocks, RIFF/AIFF chunks, ID3v2 frames). Besides crashes and reads
// out of bounds it checks that every item is one a tag can hold: a valid key, a value, text in
// UTF-8, binary items only for pictures with their file name in front.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "metadata.h"

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "host_metadata_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    std::string bytes(reinterpret_cast<const char *>(data), size);
    FILE *f = fmemopen(&bytes[0], bytes.size(), "rb");
    if (f == nullptr) return 0;
    const tags::Items items = tags::readInputMetadata(f);
    std::fclose(f);
    for (size_t i = 0; i < items.size(); ++i) {
        const APE::CAPETagItem &item = items[i];
        if (item.key.size() < 2 || item.key.size() > 255) fail("key length");
        for (char c : item.key)
            if (c < 0x20 || c > 0x7E) fail("key character");
        if (item.value.empty()) fail("empty value");
        for (size_t k = 0; k < i; ++k)
            if (APE::TagKeysEqual(items[k].key, item.key)) fail("duplicate key");
        if (item.flags == APE::kTagItemText) {
            if (!APE::IsValidUTF8(item.value)) fail("text not UTF-8");
        } else if (item.flags == APE::kTagItemBinary) {
            if (item.key.compare(0, 11, "Cover Art (") != 0) fail("binary item that is no picture");
            if (item.value.compare(0, 10, std::string("cover.jpg\0", 10)) != 0 &&
                item.value.compare(0, 10, std::string("cover.png\0", 10)) != 0)
                fail("picture without its file name");
        } else {
            fail("item flags");
        }
    }
    return 0;
}
