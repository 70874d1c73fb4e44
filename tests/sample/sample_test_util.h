// Helpers of the sample-file tests: streams over given bytes, what a stream holds, the machine's
// byte order, and running the independent judges (sox, ffmpeg) through the shell.
#ifndef ZU_SAMPLE_TEST_UTIL_H
#define ZU_SAMPLE_TEST_UTIL_H

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zu_test_support.h"

namespace sampletest {

inline bool littleEndian() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The swap argument for a file of the given byte order on this machine.
inline int swapFor(bool fileLittleEndian) { return fileLittleEndian == littleEndian() ? 0 : 1; }

// A temporary stream holding bytes, positioned at its start; closed by the caller.
FILE *streamOf(const std::string &bytes);
// Everything written to fp so far (the stream is flushed and read from its start).
std::string contentsOf(FILE *fp);
// A string of the given bytes.
std::string bytesOf(std::initializer_list<int> bytes);

// Runs command with /bin/sh; returns its exit status (127: not found). Its standard error goes
// to *err when err is non-NULL.
int run(const std::string &command, std::string *err = nullptr);
using zutest::shellQuote;

// Little-endian words of a byte string, as the judges write them.
std::vector<int32_t> le32Words(const std::string &bytes);
std::vector<int16_t> le16Words(const std::string &bytes);
std::vector<double> le64Doubles(const std::string &bytes);
std::string le32Bytes(const std::vector<int32_t> &words);
std::string le64Bytes(const std::vector<double> &values);

}  // namespace sampletest

#endif  // ZU_SAMPLE_TEST_UTIL_H
