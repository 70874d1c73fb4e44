// The codec's one status enumeration, its texts, and its mapping to the exported ERROR_* codes.
// Every switch over Status lists every enumerator (no default), so none can ship unmapped.
#ifndef APE_COMMON_STATUS_H
#define APE_COMMON_STATUS_H

namespace APE {

enum class Status {
    ok,
    badChannels,
    badChannelsSeven,
    badBitsPerSample,
    badSampleRate,
    badLevel,
    badFormatTag,
    badParameter,
    openFailed,
    writeFailed,
    readFailed,
    notStarted,
    alreadyStarted,
    alreadyFinished,
    tooMuchData,
    frameLimit,
    noMemory,
    notApeFile,
    badHeader,
    unsupportedVersion,
    frameCorrupt,
    frameCrc,
    md5Mismatch,
};

const char *statusText(Status s);
int toApiResult(Status s);

}  // namespace APE

#endif
