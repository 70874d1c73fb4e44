/* zuBase.h: messages and debug output, string basics, path names, files and directories,
 * application directories and numbers. Each area has a header of its own, included here. */
#ifndef ZU_BASE_H
#define ZU_BASE_H

#include "zuDefs.h"
#include "zuBaseMessage.h"
#include "zuBaseString.h"
#include "zuBaseNumber.h"
#include "zuBasePath.h"
#include "zuBaseFile.h"
#include "zuBaseApp.h"

#endif /* ZU_BASE_H */
