// memory_io.h: a CIO over a byte string, for the tag tests and the tag fuzz target. Reads,
// writes, seeks and truncation act on the string; each kind of call can be made to fail.
#ifndef ZU_TESTS_APE_TAG_MEMORY_IO_H
#define ZU_TESTS_APE_TAG_MEMORY_IO_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "APEIO.h"

namespace zutest {

class MemoryIO final : public APE::CIO {
public:
    explicit MemoryIO(std::string bytes = std::string()) : data(std::move(bytes)) {}

    std::string data;                 // the file's content
    bool failReads = false;           // every Read fails
    bool failTruncate = false;        // every SetEOF fails
    bool failFlush = false;           // every Flush fails
    size_t writeBudget = SIZE_MAX;    // bytes that may still be written; a write past it fails part-way

    int Open(const wchar_t *, bool) override { return APE::kIOSuccess; }
    int Create(const wchar_t *) override {
        data.clear();
        pos_ = 0;
        return APE::kIOSuccess;
    }
    int Close() override { return APE::kIOSuccess; }
    int Read(void *buffer, unsigned int n, unsigned int *got) override {
        *got = 0;
        if (failReads) return APE::kIOReadFailed;
        if (pos_ >= data.size()) return APE::kIOSuccess;
        const size_t take = std::min<size_t>(n, data.size() - pos_);
        std::memcpy(buffer, data.data() + pos_, take);
        pos_ += take;
        *got = static_cast<unsigned int>(take);
        return APE::kIOSuccess;
    }
    int Write(const void *buffer, unsigned int n, unsigned int *written) override {
        *written = 0;
        const size_t take = std::min<size_t>(n, writeBudget);
        if (pos_ > data.size()) data.resize(pos_, '\0');
        data.replace(pos_, std::min(take, data.size() - pos_), static_cast<const char *>(buffer), take);
        pos_ += take;
        writeBudget -= take;
        *written = static_cast<unsigned int>(take);
        return take == n ? APE::kIOSuccess : APE::kIOWriteFailed;
    }
    int Seek(int64_t position, APE::SeekMethod method) override {
        int64_t base = 0;
        if (method == APE::SeekFileCurrent) base = static_cast<int64_t>(pos_);
        if (method == APE::SeekFileEnd) base = static_cast<int64_t>(data.size());
        if (base + position < 0) return APE::kIOSeekFailed;
        pos_ = static_cast<size_t>(base + position);
        return APE::kIOSuccess;
    }
    int64_t GetPosition() override { return static_cast<int64_t>(pos_); }
    int64_t GetSize() override { return static_cast<int64_t>(data.size()); }
    int SetEOF() override {
        if (failTruncate) return APE::kIOTruncateFailed;
        data.resize(pos_, '\0');
        return APE::kIOSuccess;
    }
    int Flush() override { return failFlush ? APE::kIOWriteFailed : APE::kIOSuccess; }
    int Delete() override {
        data.clear();
        return APE::kIOSuccess;
    }

private:
    size_t pos_ = 0;
};

}  // namespace zutest

#endif  // ZU_TESTS_APE_TAG_MEMORY_IO_H
