// taglib_reader: prints the APE tag items of a .ape file as TagLib reads them, one per line:
// key, a tab, the value's UTF-8 bytes in hex. Exit status 2 when TagLib finds no APE tag.
#include <cstdio>

#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file.ape\n", argv[0]);
        return 1;
    }
    TagLib::APE::File file(argv[1], false);
    if (!file.isOpen()) return 1;
    TagLib::APE::Tag *tag = file.APETag(false);
    if (tag == nullptr) return 2;
    for (const auto &entry : tag->itemListMap()) {
        const TagLib::APE::Item &item = entry.second;
        const TagLib::ByteVector value = item.toString().data(TagLib::String::UTF8);
        std::printf("%s\t", item.key().toCString(true));
        for (unsigned int i = 0; i < value.size(); ++i) std::printf("%02x", static_cast<unsigned char>(value[i]));
        std::printf("\n");
    }
    return file.hasID3v1Tag() ? 3 : 0;
}
