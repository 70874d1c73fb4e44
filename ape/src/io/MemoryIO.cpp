// CMemoryIO: the CIO interface over an in-memory byte vector.
// Bounds are checked on every call; nothing here touches the file system.
#include <cstring>

#include "APEMemoryIO.h"

namespace APE {

// Serves file calls from a byte vector and one position that reads and writes share. Seek may
// leave that position beyond the data, where a read yields zero bytes and a write or SetEOF fills
// the gap with zeros. Clearing the data also rewinds the position.
CMemoryIO::CMemoryIO(const void *data, size_t n)
    : m_data(static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + n) {}

int CMemoryIO::Create(const wchar_t *) {
    m_data.clear();
    m_pos = 0;
    return kIOSuccess;
}

int CMemoryIO::Read(void *pBuffer, unsigned int nBytesToRead, unsigned int *pBytesRead) {
    size_t n = 0;
    if (m_pos < static_cast<int64_t>(m_data.size())) {
        const size_t left = m_data.size() - static_cast<size_t>(m_pos);
        n = nBytesToRead < left ? nBytesToRead : left;
        if (n > 0) std::memcpy(pBuffer, m_data.data() + m_pos, n);
        m_pos += static_cast<int64_t>(n);
    }
    // A short count is the sole sign of the end of the data: with 3 bytes left, a request for 10
    // copies 3 and still succeeds.
    if (pBytesRead != nullptr) *pBytesRead = static_cast<unsigned int>(n);
    return kIOSuccess;
}

int CMemoryIO::Write(const void *pBuffer, unsigned int nBytesToWrite, unsigned int *pBytesWritten) {
    const size_t end = static_cast<size_t>(m_pos) + nBytesToWrite;
    if (end > m_data.size()) m_data.resize(end);
    if (nBytesToWrite > 0) std::memcpy(m_data.data() + m_pos, pBuffer, nBytesToWrite);
    m_pos = static_cast<int64_t>(end);
    if (pBytesWritten != nullptr) *pBytesWritten = nBytesToWrite;
    return kIOSuccess;
}

int CMemoryIO::Seek(int64_t nPosition, SeekMethod nMethod) {
    int64_t base = 0;
    if (nMethod == SeekFileCurrent) base = m_pos;
    if (nMethod == SeekFileEnd) base = static_cast<int64_t>(m_data.size());
    // The base is not negative, so the first test catches overflow before the addition is made; a
    // refused seek leaves the position unchanged.
    if (nPosition > INT64_MAX - base || base + nPosition < 0) return kIOSeekFailed;
    m_pos = base + nPosition;
    return kIOSuccess;
}

int CMemoryIO::SetEOF() {
    m_data.resize(static_cast<size_t>(m_pos));
    return kIOSuccess;
}

int CMemoryIO::Delete() {
    m_data.clear();
    m_pos = 0;
    return kIOSuccess;
}

}  // namespace APE
