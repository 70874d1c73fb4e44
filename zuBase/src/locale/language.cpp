// Language and charset questions answered through the canonical locale names of the alias table.
// No C-library locale functions are used, so the answers do not depend on the process locale.
#include <cstring>

#include "locale/locale_alias.h"
#include "zuBase.h"
#include "zuString.h"

namespace {

// Answers language and charset questions by turning a name into its canonical form with
// getExactLang and then comparing or cutting that form. An identifier is the part before the
// underscore, a charset the part after the last dot, and "C" is handled apart because it has
// neither. zuIsUTFLang builds on zuGetLanguageCharset, and zuIsJapaneseLang on zuEqLanguage. Names
// missing from the table give ZU_FALSE, except that zuEqLanguage accepts two identical strings.
const int kCharsetBufferSize = 192;

bool isPosixC(const char *canonical) { return std::strcmp(canonical, "C") == 0; }

}  // namespace

extern "C" {

zuBool zuEqLanguage(const char *lang1, const char *lang2) {
    // Two NULLs count as equal, a NULL and a name do not.
    if (lang1 == nullptr || lang2 == nullptr) return (lang1 == lang2) ? ZU_TRUE : ZU_FALSE;
    if (std::strcmp(lang1, lang2) == 0) return ZU_TRUE;
    const char *c1 = zu_detail::getExactLang(lang1);
    const char *c2 = zu_detail::getExactLang(lang2);
    return (c1 != nullptr && c2 != nullptr && std::strcmp(c1, c2) == 0) ? ZU_TRUE : ZU_FALSE;
}

zuBool zuGetLanguageId(const char *lang, char *id, int id_size) {
    if (id == nullptr || id_size < 1) return ZU_FALSE;  // nowhere to put the answer
    const char *canonical = zu_detail::getExactLang(lang);
    if (canonical == nullptr) return ZU_FALSE;
    if (isPosixC(canonical)) {
        zuStrCopy(id, id_size, "en");
        return ZU_TRUE;
    }
    zuStrCopy(id, id_size, canonical);
    // "ja_JP.eucJP" is cut to "ja". When the name is unknown, the function has returned earlier
    // and id is untouched.
    char *underscore = std::strchr(id, '_');
    if (underscore != nullptr) *underscore = '\0';
    return ZU_TRUE;
}

zuBool zuGetLanguageCharset(const char *lang, char *charset, int charset_size) {
    if (charset == nullptr || charset_size < 1) return ZU_FALSE;
    const char *canonical = zu_detail::getExactLang(lang);
    if (canonical == nullptr) return ZU_FALSE;
    if (isPosixC(canonical)) {
        // "C" names no charset, so the answer is an empty text together with ZU_TRUE; callers
        // cannot take success to mean a non-empty charset.
        charset[0] = '\0';
        return ZU_TRUE;
    }
    const char *dot = std::strrchr(canonical, '.');
    if (dot == nullptr || dot[1] == '\0') return ZU_FALSE;
    zuStrCopy(charset, charset_size, dot + 1);
    return ZU_TRUE;
}

zuBool zuIsUTFLang(const char *lang) {
    char charset[kCharsetBufferSize];
    if (!zuGetLanguageCharset(lang, charset, kCharsetBufferSize)) return ZU_FALSE;
    zuDebug(80, "zuIsUTFLang", "charset = %s\n", charset);
    // Only the first three characters count, so "utf8" and "utf-16" both pass.
    return zuStrNCaseCmp(charset, "utf", 3) == 0 ? ZU_TRUE : ZU_FALSE;
}

zuBool zuIsJapaneseLang(const char *lang) {
    if (lang == nullptr || lang[0] == '\0') return ZU_FALSE;
    if (zuEqLanguage(lang, "ja_JP.eucJP") || zuEqLanguage(lang, "ja_JP.SJIS") || zuEqLanguage(lang, "ja_JP.utf8")) {
        return ZU_TRUE;
    }
    return ZU_FALSE;
}

}  // extern "C"
