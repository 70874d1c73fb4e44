// Converter handles between named encodings. No conversion facility is built in: opening always
// gives no converter, and callers fall back to the text as it stands.
#include "zuMemory.h"
#include "zuString.h"

struct zuConverterRec {
    int dummy;
};

extern "C" {

const char *zuGetSupportedEncoding(const char *code) {
    (void)code;
    return "";
}

zuConverter zuOpenConverter(const char *icode, const char *ocode) {
    (void)icode;
    (void)ocode;
    return nullptr;
}

char *xzuConvert(zuConverter conv, const char *input) {
    (void)conv;
    (void)input;
    return nullptr;
}

void zuCloseConverter(zuConverter conv) {
    if (conv != nullptr) _xzuFree(reinterpret_cast<char *>(conv));
}

}  // extern "C"
