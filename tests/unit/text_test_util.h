// Streams over fixed bytes for the text tests: a real stdio stream (tmpfile) holding the bytes,
// and reading a whole stream back. Test-only.
#ifndef ZU_TEXT_TEST_UTIL_H
#define ZU_TEXT_TEST_UTIL_H

#include <cstdio>
#include <stdexcept>
#include <string>

namespace texttest {

// A temporary stream that holds `bytes`, positioned at its start; closed at destruction.
class Stream {
public:
    explicit Stream(const std::string &bytes = "") : fp_(std::tmpfile()) {
        if (fp_ == nullptr) throw std::runtime_error("tmpfile failed");
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), fp_) != bytes.size())
            throw std::runtime_error("tmpfile write failed");
        std::rewind(fp_);
    }
    ~Stream() { std::fclose(fp_); }
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    FILE *get() const { return fp_; }
    // Everything the stream holds, from its start; leaves the position at the end.
    std::string contents() const {
        std::fflush(fp_);
        std::rewind(fp_);
        std::string out;
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, fp_)) > 0) out.append(chunk, n);
        return out;
    }
    // The bytes not read yet.
    std::string rest() const {
        std::string out;
        int c;
        while ((c = std::getc(fp_)) != EOF) out.push_back(static_cast<char>(c));
        return out;
    }

private:
    FILE *fp_;
};

}  // namespace texttest

#endif  // ZU_TEXT_TEST_UTIL_H
