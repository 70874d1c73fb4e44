// Streams, bytes and judge commands for the sample-file tests.
#include "sample_test_util.h"

#include <sys/wait.h>

#include <cstdlib>

#include "zu_test_support.h"

namespace sampletest {

// Gives nullptr when no temporary file can be made, so callers check the result before use. The
// rewind also allows reading right after the write.
FILE *streamOf(const std::string &bytes) {
    FILE *fp = std::tmpfile();
    if (fp == nullptr) return nullptr;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::rewind(fp);
    return fp;
}

// Leaves the stream at its end, so a later write appends unless the caller moves it.
std::string contentsOf(FILE *fp) {
    std::fflush(fp);
    std::rewind(fp);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
    return out;
}

std::string bytesOf(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return s;
}

// The redirection is added to the end of the command text, so in a pipeline it covers the last
// command. A death by signal is reported the shell's way, as 128 plus the signal number; -1 means
// that the shell could not be started.
int run(const std::string &command, std::string *err) {
    zutest::TempDir dir;
    const std::string errPath = dir.file("stderr");
    const int status = std::system((command + " 2>" + shellQuote(errPath)).c_str());
    if (err != nullptr) *err = zutest::readFile(errPath);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Bytes after the last whole word are dropped: 10 bytes give 2 words.
std::vector<int32_t> le32Words(const std::string &bytes) {
    std::vector<int32_t> v(bytes.size() / 4);
    for (size_t k = 0; k < v.size(); ++k) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + 4 * k;
        // Widening to uint32_t first keeps a high byte of 0x80 or more from overflowing int when
        // shifted by 24.
        v[k] = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    }
    return v;
}

std::vector<int16_t> le16Words(const std::string &bytes) {
    std::vector<int16_t> v(bytes.size() / 2);
    for (size_t k = 0; k < v.size(); ++k) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + 2 * k;
        v[k] = static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8);
    }
    return v;
}

std::vector<double> le64Doubles(const std::string &bytes) {
    std::vector<double> v(bytes.size() / 8);
    for (size_t k = 0; k < v.size(); ++k) {
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data()) + 8 * k;
        uint64_t bits = 0;
        // Starts with the top byte, at p[7], so the value is the same on machines of either byte
        // order.
        for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
        std::memcpy(&v[k], &bits, 8);
    }
    return v;
}

std::string le32Bytes(const std::vector<int32_t> &words) {
    std::string s;
    for (int32_t w : words) {
        const uint32_t u = static_cast<uint32_t>(w);
        // Shifting takes the lowest byte first, whatever the machine's own order.
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(u >> (8 * i)));
    }
    return s;
}

std::string le64Bytes(const std::vector<double> &values) {
    std::string s;
    for (double d : values) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        for (int i = 0; i < 8; ++i) s.push_back(static_cast<char>(u >> (8 * i)));
    }
    return s;
}

}  // namespace sampletest
