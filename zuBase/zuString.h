/* zuString.h: locale names, language and charset identification, UTF-8 scanning, UTF-8/UTF-16 conversion and encoding converters. */
#ifndef ZU_STRING_H
#define ZU_STRING_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

ZU_END_DECLS

#endif /* ZU_STRING_H */
