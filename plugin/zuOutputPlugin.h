/* zuOutputPlugin.h: the output plug-in record and its operations. */
#ifndef ZU_OUTPUT_PLUGIN_H
#define ZU_OUTPUT_PLUGIN_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

ZU_END_DECLS

#endif /* ZU_OUTPUT_PLUGIN_H */
