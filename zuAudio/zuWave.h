/* zuWave.h: song and wave information records. */
#ifndef ZU_WAVE_H
#define ZU_WAVE_H

#include "zuDefs.h"

ZU_BEGIN_DECLS

ZU_END_DECLS

#endif /* ZU_WAVE_H */
