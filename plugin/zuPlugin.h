/* zuPlugin.h: the plug-in framework: plug-in kinds, device types, states, errors and the
 * version entry points that a host looks up by name before it asks for the plug-in's record. */
#ifndef ZU_PLUGIN_H
#define ZU_PLUGIN_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

/* The plug-in's kind and the framework version it follows, for example "output 1.3". */
typedef const char *zuPluginType;

/* Result of the open operation of a plug-in: 1 for success, negative for a failure. */
typedef int zuPluginError;

typedef enum {
    ZU_PLUGIN_DEVICE_UNKNOWN = -1,
    ZU_PLUGIN_DEVICE_FILE = 0,
    ZU_PLUGIN_DEVICE_AUDIO = 1,
    ZU_PLUGIN_DEVICE_CD = 2,
    ZU_PLUGIN_DEVICE_MIXER = 3,
    ZU_PLUGIN_DEVICE_OTHERS = 4
} zuPluginDeviceType;

typedef enum {
    ZU_PLUGIN_STATE_ERROR = -1,
    ZU_PLUGIN_STATE_STOP = 0,
    ZU_PLUGIN_STATE_START = 1,
    ZU_PLUGIN_STATE_PAUSE = 2
} zuPluginState;

/* The shapes of the entry points, for hosts that look them up with dlsym. */
typedef int (*zuPluginSystemVersionFunc)(void);
typedef int (*zuPluginSupportedVersionFunc)(void);

/* The plug-in system version of this module (1007). */
ZU_API int zuPluginSystemVersion(void);
/* The oldest plug-in system version that the module declares it supports (1003). */
ZU_API int zuPluginSupportedVersion(void);

ZU_END_DECLS

#endif /* ZU_PLUGIN_H */
