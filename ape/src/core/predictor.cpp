// The table of NN filters per compression level (encoding order, largest first).
// The filters and the stage-1/2 predictor themselves are inline in the headers.
#include "core/predictor.h"

namespace APE {

int filtersForLevel(int level, FilterSpec out[3]) {
    switch (level) {
    case 2000:
        out[0] = {16, 11};
        return 1;
    case 3000:
        out[0] = {64, 11};
        return 1;
    case 4000:
        out[0] = {256, 13};
        out[1] = {32, 10};
        return 2;
    case 5000:
        out[0] = {1280, 15};
        out[1] = {256, 13};
        out[2] = {16, 11};
        return 3;
    default:
        return 0;
    }
}

}  // namespace APE
