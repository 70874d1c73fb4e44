/* Every public header compiled as C, and a few calls through the module as a C program makes them. */
#include <stdio.h>
#include <string.h>

#include "zuDefs.h"
#include "zuMemory.h"
#include "zuString.h"
#include "zuBase.h"
#include "zuOption.h"
#include "zuThread.h"
#include "zuFile.h"
#include "zuWave.h"
#include "zuPlugin.h"
#include "zuOutputPlugin.h"

int main(void) {
    char buf[8];
    char *copy = xzuStrClone("module");
    if (copy == NULL || strcmp(copy, "module") != 0) return 1;
    _xzuFree(copy);
    if (zuStrCopy(buf, (int)sizeof buf, "a longer text") != buf || strcmp(buf, "a longe") != 0) return 2;
    zuSetDebugLevel(3);
    if (zuGetDebugLevel() != 3) return 3;
    puts("C program ran");
    return 0;
}
