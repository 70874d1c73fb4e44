// locale_alias.h: lookup of a locale name in the fixed alias table, shared by the language
// functions. Names are compared byte for byte, with case; nothing here depends on the C locale.
#ifndef ZU_LOCALE_ALIAS_H
#define ZU_LOCALE_ALIAS_H

namespace zu_detail {

// The canonical name (language_TERRITORY.charset, or "C") that `name` stands for: the first row
// whose alias or canonical name equals `name`. NULL for NULL, the empty name and unknown names.
const char *getExactLang(const char *name);

}  // namespace zu_detail

#endif  // ZU_LOCALE_ALIAS_H
