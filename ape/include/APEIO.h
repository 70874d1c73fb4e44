// APEIO.h: the codec's file interface. CIO is what the encoder, decoder and tag editor read and
// write through; CStdLibFileIO is the implementation on the C library's streams. Wide file names
// are taken as Unicode code points and opened under their UTF-8 spelling, whatever the locale.
#ifndef APE_IO_H
#define APE_IO_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace APE {

enum SeekMethod { SeekFileBegin = SEEK_SET, SeekFileCurrent = SEEK_CUR, SeekFileEnd = SEEK_END };

// Return codes of the I/O calls: 0 is success.
enum IOResult {
    kIOSuccess = 0,
    kIOOpenFailed = 1000,   // the file cannot be opened or created
    kIOReadFailed = 1001,
    kIOWriteFailed = 1002,
    kIOSeekFailed = 1003,
    kIONotOpen = 1004,
    kIOTruncateFailed = 1005,
    kIONotSupported = 1006,  // the file system cannot do this (the file is unchanged)
};

class CIO {
public:
    virtual ~CIO() = default;
    // Opens an existing file, for reading only or for reading and writing.
    virtual int Open(const wchar_t *pName, bool bOpenReadOnly = false) = 0;
    // Creates (or truncates) a file for reading and writing.
    virtual int Create(const wchar_t *pName) = 0;
    virtual int Close() = 0;
    // Reads up to nBytesToRead bytes; *pBytesRead gets the count (0 at the end of the file).
    virtual int Read(void *pBuffer, unsigned int nBytesToRead, unsigned int *pBytesRead) = 0;
    // Writes all nBytesToWrite bytes or fails; *pBytesWritten gets the count written.
    virtual int Write(const void *pBuffer, unsigned int nBytesToWrite, unsigned int *pBytesWritten) = 0;
    virtual int Seek(int64_t nPosition, SeekMethod nMethod) = 0;
    virtual int64_t GetPosition() = 0;
    virtual int64_t GetSize() = 0;
    // Cuts the file at the current position.
    virtual int SetEOF() = 0;
    // Flushes buffered output to the file; a write error that shows only now is reported here.
    virtual int Flush() = 0;
    // Closes and removes the file.
    virtual int Delete() = 0;
};

class CStdLibFileIO final : public CIO {
public:
    CStdLibFileIO();
    ~CStdLibFileIO() override;
    CStdLibFileIO(const CStdLibFileIO &) = delete;
    CStdLibFileIO &operator=(const CStdLibFileIO &) = delete;

    int Open(const wchar_t *pName, bool bOpenReadOnly = false) override;
    int Create(const wchar_t *pName) override;
    int Close() override;
    int Read(void *pBuffer, unsigned int nBytesToRead, unsigned int *pBytesRead) override;
    int Write(const void *pBuffer, unsigned int nBytesToWrite, unsigned int *pBytesWritten) override;
    int Seek(int64_t nPosition, SeekMethod nMethod) override;
    int64_t GetPosition() override;
    int64_t GetSize() override;
    int SetEOF() override;
    int Flush() override;
    int Delete() override;

    // Allocates the file's space from nFrom up to nEnd without changing its size, so that writes
    // there cannot meet a full disk: kIOSuccess; kIOWriteFailed when there is no room or the
    // process may not make the file that large (errno ENOSPC or EFBIG); kIONotSupported when
    // the file system cannot allocate ahead. Where the file system has over a GiB free beyond
    // the request, nothing is allocated and kIOSuccess returned. Touches no buffered state: it
    // may be called while another thread writes through this object.
    int Reserve(int64_t nFrom, int64_t nEnd);

    // Copies the bytes [nFrom, nEnd) of the file to nTo (nTo < nFrom; the two may overlap): in
    // the kernel where it can, else through pBuffer (nBufferBytes >= 1). kIOSuccess, or
    // kIOReadFailed / kIOWriteFailed. The position is then undefined: seek before going on.
    int MoveBack(int64_t nFrom, int64_t nEnd, int64_t nTo, void *pBuffer, unsigned int nBufferBytes);

    // The UTF-8 name of the open file ("" when none) and the errno of the last failure (0: none).
    const std::string &GetName() const { return m_name; }
    int GetLastErrno() const { return m_errno; }

private:
    int fail(int code);
    std::FILE *m_file = nullptr;
    std::string m_name;
    bool m_readOnly = false;
    int m_errno = 0;
    int m_fd = -1;              // m_file's descriptor
    int64_t m_writeLimit = -1;  // the size past which writes fail (tests), or -1
};

// The UTF-8 spelling of a wide string (code points; invalid ones become U+FFFD).
std::string WideToUTF8(const wchar_t *pWide);

// Decodes the strict UTF-8 sequence at p, of which n bytes are available: stores its code point
// and returns its length (1-4), or returns 0 for a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF or a sequence cut by the end. Never reads past p + n.
size_t DecodeUTF8Char(const unsigned char *p, size_t n, uint32_t *pCodePoint);

// Appends the UTF-8 spelling of a code point (at most U+10FFFF, not a surrogate) to out.
void AppendUTF8Char(std::string &out, uint32_t codePoint);

}  // namespace APE

#endif  // APE_IO_H
