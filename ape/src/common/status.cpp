// Status texts and the single mapping from Status to the SDK-style result codes.
// GetErrorText gives callers a text for an exported code.
#include "common/status.h"

#include "MACLib.h"

namespace APE {

// Turns the codec's internal Status values into what callers see: a literal text or an exported
// result code. A Status can go straight to its own detailed text, or through toApiResult to an
// ERROR_* code that GetErrorText then describes. The second path loses detail, because several
// statuses share one code. The functions keep no state and return string literals, so callers
// never free a text and may keep the pointer.
const char *statusText(Status s) {
    switch (s) {
    case Status::ok: return "success";
    case Status::badChannels: return "unsupported channel count (1 to 32 are supported)";
    case Status::badChannelsSeven:
        return "7 channels at 16 or 24 bits are not supported (no decoder restores that layout)";
    case Status::badBitsPerSample: return "unsupported bits per sample (8, 16, 24, 32; float: 32)";
    case Status::badSampleRate: return "unsupported sample rate";
    case Status::badLevel: return "unsupported compression level (1000 to 5000 in steps of 1000)";
    case Status::badFormatTag: return "unsupported wave format (PCM or IEEE float)";
    case Status::badParameter: return "invalid parameter";
    case Status::openFailed: return "the file cannot be opened or created";
    case Status::writeFailed: return "writing the file failed";
    case Status::readFailed: return "reading the file failed";
    case Status::notStarted: return "the encoder was not started";
    case Status::alreadyStarted: return "the encoder was already started";
    case Status::alreadyFinished: return "the encoder was already finished";
    case Status::tooMuchData: return "more audio than announced";
    case Status::frameLimit: return "the file has as many frames as its seek table holds; no more audio is taken";
    case Status::noMemory: return "out of memory";
    case Status::notApeFile: return "not a Monkey's Audio file";
    case Status::badHeader: return "inconsistent file header";
    case Status::unsupportedVersion: return "unsupported file version";
    case Status::frameCorrupt: return "frame data damaged or truncated";
    case Status::frameCrc: return "frame CRC mismatch";
    case Status::md5Mismatch: return "file MD5 mismatch";
    }
    // Reached only by a value cast to Status that matches no enumerator, so even then the result
    // is a valid string and not null.
    return "unknown status";
}

// Many-to-one, so a code cannot be mapped back to its Status: badLevel and badSampleRate both give
// ERROR_UNSUPPORTED_FORMAT. Code that needs the exact cause must take statusText before
// converting.
int toApiResult(Status s) {
    switch (s) {
    case Status::ok: return ERROR_SUCCESS;
    case Status::badChannels:
    case Status::badChannelsSeven: return ERROR_UNSUPPORTED_CHANNELS;
    case Status::badBitsPerSample:
    case Status::badSampleRate:
    case Status::badLevel:
    case Status::badFormatTag: return ERROR_UNSUPPORTED_FORMAT;
    // A second start shares the code of a bad argument, as there is no separate code for it; only
    // statusText tells the two apart.
    case Status::badParameter:
    case Status::alreadyStarted: return ERROR_INVALID_PARAMETER;
    // The Status covers a failed open as well as a failed create, but the exported code and its
    // text speak of the output file only.
    case Status::openFailed: return ERROR_INVALID_OUTPUT_FILE;
    case Status::writeFailed: return ERROR_IO_WRITE;
    case Status::readFailed: return ERROR_IO_READ;
    case Status::notStarted: return ERROR_NOT_STARTED;
    case Status::alreadyFinished: return ERROR_ALREADY_FINISHED;
    case Status::tooMuchData: return ERROR_TOO_MUCH_DATA;
    case Status::frameLimit: return ERROR_FRAME_LIMIT;
    case Status::noMemory: return ERROR_INSUFFICIENT_MEMORY;
    case Status::notApeFile:
    case Status::badHeader: return ERROR_INVALID_INPUT_FILE;
    case Status::unsupportedVersion: return ERROR_UNSUPPORTED_FILE_VERSION;
    case Status::frameCorrupt: return ERROR_DECOMPRESSING_FRAME;
    case Status::frameCrc:
    case Status::md5Mismatch: return ERROR_INVALID_CHECKSUM;
    }
    // An unlisted value still becomes a failure code, so it can never pass for ERROR_SUCCESS.
    return ERROR_INVALID_PARAMETER;
}

// Takes a plain int, so unlike the switches over Status it needs a default. Pass only ERROR_*
// codes: the IOResult numbers overlap them with other meanings, for example 1004 is kIONotOpen
// there but ERROR_IO_WRITE here.
const char *GetErrorText(int nErrorCode) {
    switch (nErrorCode) {
    case ERROR_SUCCESS: return "success";
    case ERROR_INVALID_OUTPUT_FILE: return "the output file cannot be created or written";
    case ERROR_UNSUPPORTED_FORMAT: return "unsupported audio format";
    case ERROR_IO_WRITE: return "writing the file failed";
    case ERROR_NOT_STARTED: return "the encoder was not started";
    case ERROR_TOO_MUCH_DATA: return "more audio than announced";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_ALREADY_FINISHED: return "the encoder was already finished";
    case ERROR_INSUFFICIENT_MEMORY: return "out of memory";
    case ERROR_INVALID_INPUT_FILE: return "not a valid Monkey's Audio file";
    case ERROR_UNSUPPORTED_FILE_VERSION: return "unsupported file version";
    case ERROR_INVALID_CHECKSUM: return "checksum mismatch";
    case ERROR_DECOMPRESSING_FRAME: return "frame data damaged or truncated";
    case ERROR_IO_READ: return "reading the file failed";
    case ERROR_FRAME_LIMIT: return "the file has as many frames as its seek table holds; no more audio is taken";
    // Stands for both badChannels and badChannelsSeven, so the text has to state both limits.
    case ERROR_UNSUPPORTED_CHANNELS:
        return "unsupported channel count (1 to 32; 7 channels only at 8 or 32 bits, no decoder restores 7 at 16 or 24)";
    default: return "unknown error";
    }
}

}  // namespace APE
