// The locale alias table (rows in locale_alias.inc) and the lookup over it. A fixed table, built
// in: no file is read and the process locale is never consulted.
#include "locale/locale_alias.h"

#include <cstring>

namespace {

struct LocaleAlias {
    const char *alias;
    const char *canonical;
};

// 357 rows of data and the empty row that ends the table.
const LocaleAlias locale_alias[] = {
#include "locale/locale_alias.inc"
    {"", ""},
};
static_assert(sizeof locale_alias / sizeof locale_alias[0] == 358, "the alias table has 357 rows and its end");

}  // namespace

namespace zu_detail {

const char *getExactLang(const char *name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    for (const LocaleAlias *row = locale_alias; row->alias[0] != '\0'; ++row) {
        if (std::strcmp(name, row->alias) == 0 || std::strcmp(name, row->canonical) == 0) return row->canonical;
    }
    return nullptr;
}

}  // namespace zu_detail
