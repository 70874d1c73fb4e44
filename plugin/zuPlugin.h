/* zuPlugin.h: the plug-in framework: versions, states, errors and the three entry points. */
#ifndef ZU_PLUGIN_H
#define ZU_PLUGIN_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

ZU_END_DECLS

#endif /* ZU_PLUGIN_H */
