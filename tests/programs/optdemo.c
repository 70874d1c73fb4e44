/* optdemo: a small program on the option tables, run by the parsing tests as a user would run
 * it. It parses its arguments over the defaults and the global setup file, then prints what it
 * got to standard output, one "name=value" line each, and ends through zuExit.
 *
 * Environment: OPTDEMO_FILES (number of file arguments expected, 1 by default; 2 uses the labels
 * <input> <output>), OPTDEMO_IGNORE (skip unknown options), OPTDEMO_MAN (print the manual page),
 * OPTDEMO_STATUS (exit status), OPTDEMO_RETURNING_EXIT (install an exit function that returns),
 * OPTDEMO_DEBUG (debug level). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zuBase.h"
#include "zuMemory.h"
#include "zuOption.h"

static zuBool verbose = ZU_FALSE;
static zuBool quiet = ZU_FALSE;
static zuBool help = ZU_FALSE;
static char *output = NULL;
static int level = 0;
static double gain = 0;
static char title[192];
static long count = 0;

static zuOption table[] = {
    {"-v", "-verbose", "print more", "verbose", ZU_TYPE_BOOLEAN, &verbose, "False"},
    {"-q", NULL, "print less", "quiet", ZU_TYPE_BOOLEAN, &quiet, "True"},
    {"-o", NULL, "output name", "output", ZU_TYPE_STRING, &output, "out.txt"},
    {"-level", NULL, "compression level", "comp_level|Compression Level|150", 0x1403, &level, "1|2|@3|4"},
    {"-gain", NULL, "gain in dB", "gain", ZU_TYPE_DOUBLE, &gain, "0.5"},
    {"-t", NULL, "title", "title", ZU_TYPE_STRING_A, title, "untitled"},
    {"-n", NULL, "repeat count", "count", ZU_TYPE_LONG, &count, "1"},
    {"-help", "-h", "print this help", NULL, ZU_TYPE_BOOLEAN, &help, "False"},
};

static int returned_status = -1;

static void returningExit(int status) {
    returned_status = status;
    printf("exit function called with %d\n", status);
    fflush(stdout);
}

static int envInt(const char *name, int fallback) {
    const char *v = getenv(name);
    return v != NULL && v[0] != '\0' ? atoi(v) : fallback;
}

int main(int argc, char **argv) {
    static const char *one_label[] = {"<input>"};
    static const char *two_labels[] = {"<input>", "<output>"};
    const int num_file = envInt("OPTDEMO_FILES", 1);
    zuOptions options;
    const char *file;

    zusetstdio(stdin, stdout, stderr);
    zuSetMessageFlag(1);
    zuSetWarningFlag(1);
    zuSetDebugLevel(envInt("OPTDEMO_DEBUG", -1));
    if (envInt("OPTDEMO_RETURNING_EXIT", 0)) zuSetExitFunc(returningExit);
    zuSetHelpMessage(&help, "demonstrate the option tables");
    zuSetSetup("optdemo.setup");

    options = _zuGetOptions(argc, argv, (int)(sizeof table / sizeof table[0]), table, num_file,
                            num_file >= 2 ? two_labels : one_label);
    if (envInt("OPTDEMO_IGNORE", 0)) zuIgnoreUnknownOption(options, ZU_TRUE);
    if (envInt("OPTDEMO_MAN", 0)) zuPrintMan(options, "Shows how options are parsed.", "The maker.");
    zuGetOptionsValue(argc, argv, options);
    if (returned_status >= 0) {
        /* The exit steps freed the set; the loop above has ended. */
        printf("parsing ended after the exit function returned\n");
        return 3;
    }
    zuCheckNumFile(options);
    if (returned_status >= 0) {
        printf("file count reported\n");
        return 4;
    }

    printf("verbose=%d\n", verbose);
    printf("quiet=%d\n", quiet);
    printf("output=%s\n", output != NULL ? output : "(null)");
    printf("level=%d\n", level);
    printf("gain=%f\n", gain);
    printf("title=%s\n", title);
    printf("count=%ld\n", count);
    while ((file = zuGetFile(options)) != NULL) printf("file=%s\n", file);
    fflush(stdout);
    zuExit(envInt("OPTDEMO_STATUS", 0));
    return 0;
}
