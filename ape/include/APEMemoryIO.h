// APEMemoryIO.h: a CIO over a byte buffer in memory, for decoding data that is not in a file
// (tests, fuzzing). Reads never go past the buffer; writes extend it.
#ifndef APE_MEMORY_IO_H
#define APE_MEMORY_IO_H

#include <cstdint>
#include <vector>

#include "APEIO.h"

namespace APE {

class CMemoryIO final : public CIO {
public:
    CMemoryIO() = default;
    // Starts with a copy of n bytes of data, opened.
    CMemoryIO(const void *data, size_t n);

    int Open(const wchar_t *, bool) override { return kIOSuccess; }
    int Create(const wchar_t *) override;
    int Close() override { return kIOSuccess; }
    int Read(void *pBuffer, unsigned int nBytesToRead, unsigned int *pBytesRead) override;
    int Write(const void *pBuffer, unsigned int nBytesToWrite, unsigned int *pBytesWritten) override;
    int Seek(int64_t nPosition, SeekMethod nMethod) override;
    int64_t GetPosition() override { return m_pos; }
    int64_t GetSize() override { return static_cast<int64_t>(m_data.size()); }
    int SetEOF() override;
    int Flush() override { return kIOSuccess; }
    int Delete() override;

    const std::vector<uint8_t> &data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
    int64_t m_pos = 0;
};

}  // namespace APE

#endif
