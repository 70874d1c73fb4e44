// CStdLibFileIO: the codec's files on C library streams, opened by UTF-8 name.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "APEIO.h"

namespace APE {

std::string WideToUTF8(const wchar_t *pWide) {
    std::string out;
    if (pWide == nullptr) return out;
    for (const wchar_t *p = pWide; *p != 0; ++p) {
        uint32_t c = static_cast<uint32_t>(*p);
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(p[1]) - 0xDC00);
            ++p;
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        AppendUTF8Char(out, c);
    }
    return out;
}

void AppendUTF8Char(std::string &out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Returns the bytes used by the first character, or 0 for empty, cut-off or malformed input;
// *pCodePoint is written only on success. The lead byte fixes the length and supplies the top
// bits, and each continuation byte adds six more.
size_t DecodeUTF8Char(const unsigned char *p, size_t n, uint32_t *pCodePoint) {
    if (p == nullptr || n == 0) return 0;
    const unsigned c = p[0];
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
        len = 1;
        cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07u;
    } else {
        return 0;  // a continuation byte, an overlong lead (C0, C1) or F5..FF
    }
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        const unsigned cc = p[i];
        if ((cc & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (cc & 0x3Fu);
    }
    // The lead byte alone cannot rule these out: E0 9F BF has a valid shape but decodes to 0x7FF,
    // which fits in two bytes.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;  // overlong
    // F4 is a permitted lead, yet F4 90 80 80 comes to 0x110000, just past the last code point.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    if (pCodePoint != nullptr) *pCodePoint = cp;
    return len;
}

namespace {

// A disk that holds only so many bytes per file, for tests of failures part-way through a file
// (ZU_APE_TEST_WRITE_LIMIT=bytes; unset: no limit), in builds with the test hooks. Writes past
// it fail as on a full disk.
int64_t testWriteLimit() {
#ifndef ZU_APE_TEST_HOOKS
    return -1;
#else
    const char *v = std::getenv("ZU_APE_TEST_WRITE_LIMIT");
    if (v == nullptr || *v == 0) return -1;
    char *end = nullptr;
    const long long n = std::strtoll(v, &end, 10);
    // Trailing characters or a negative number mean no limit, so "10k" is ignored rather than read
    // as 10.
    return (*end == 0 && n >= 0) ? static_cast<int64_t>(n) : -1;
#endif
}

// With ZU_APE_TEST_RESERVE_PAST_LIMIT=1 as well, allocating ahead past that limit succeeds while
// the writes there fail: a disk whose writes fail although the room was there (an I/O error).
bool testReservePastLimit() {
#ifndef ZU_APE_TEST_HOOKS
    return false;
#else
    const char *v = std::getenv("ZU_APE_TEST_RESERVE_PAST_LIMIT");
    return v != nullptr && v[0] == '1' && v[1] == 0;
#endif
}

// Free room beyond a reservation that makes allocating ahead pointless.
constexpr uint64_t kAmpleRoomBytes = uint64_t(1) << 30;

}  // namespace

CStdLibFileIO::CStdLibFileIO() = default;

// The result of Close is dropped here; a caller that must know whether the last buffered bytes
// were written has to call Close itself.
CStdLibFileIO::~CStdLibFileIO() { Close(); }

// Must run before any other call that could change errno. Failures found by this class itself set
// errno first.
int CStdLibFileIO::fail(int code) {
    m_errno = errno;
    return code;
}

int CStdLibFileIO::Open(const wchar_t *pName, bool bOpenReadOnly) {
    // The previous file is closed even if the new one then fails to open.
    Close();
    const std::string name = WideToUTF8(pName);
    if (name.empty()) {
        errno = ENOENT;
        return fail(kIOOpenFailed);
    }
    // "r+b" needs an existing file and keeps its contents, unlike the "w+b" in Create, which
    // empties it.
    m_file = std::fopen(name.c_str(), bOpenReadOnly ? "rb" : "r+b");
    if (m_file == nullptr) return fail(kIOOpenFailed);
    m_name = name;
    m_readOnly = bOpenReadOnly;
    m_fd = fileno(m_file);
    m_writeLimit = bOpenReadOnly ? -1 : testWriteLimit();
    m_errno = 0;
    return kIOSuccess;
}

int CStdLibFileIO::Create(const wchar_t *pName) {
    Close();
    std::string name = WideToUTF8(pName);
    if (name.empty()) {
        errno = ENOENT;
        return fail(kIOOpenFailed);
    }
    // Opened without waiting (a FIFO with no reader would block here, or in the first write that
    // fills it): what is not a file the encoder can seek in is refused before anything is
    // written. Devices are written as they are.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return fail(kIOOpenFailed);
    struct stat st;
    int why = 0;
    if (fstat(fd, &st) != 0)
        why = errno;
    else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        why = ESPIPE;
    else if (S_ISDIR(st.st_mode))
        why = EISDIR;
    else if (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)
        why = errno;
    else {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) why = errno;
    }
    if (why == 0) {
        m_file = fdopen(fd, "w+b");
        if (m_file == nullptr) why = errno;
    }
    if (why != 0) {
        ::close(fd);
        errno = why;
        return fail(kIOOpenFailed);
    }
    m_name = std::move(name);  // cannot fail once the file exists
    m_readOnly = false;
    m_fd = fileno(m_file);
    m_writeLimit = testWriteLimit();
    m_errno = 0;
    return kIOSuccess;
}

int CStdLibFileIO::Close() {
    if (m_file == nullptr) return kIOSuccess;
    // fclose writes out what is still buffered, so an error here is reported as a failed write.
    // The stream is gone either way, hence the fields are cleared in both cases.
    const int rc = std::fclose(m_file);
    m_file = nullptr;
    m_fd = -1;
    m_name.clear();
    return rc == 0 ? kIOSuccess : fail(kIOWriteFailed);
}

int CStdLibFileIO::Read(void *pBuffer, unsigned int nBytesToRead, unsigned int *pBytesRead) {
    if (pBytesRead != nullptr) *pBytesRead = 0;
    if (m_file == nullptr) return kIONotOpen;
    const size_t n = std::fread(pBuffer, 1, nBytesToRead, m_file);
    if (pBytesRead != nullptr) *pBytesRead = static_cast<unsigned int>(n);
    // Reaching the end of the file is no error: the call succeeds and *pBytesRead tells how much
    // came.
    if (n < nBytesToRead && std::ferror(m_file)) return fail(kIOReadFailed);
    return kIOSuccess;
}

int CStdLibFileIO::Write(const void *pBuffer, unsigned int nBytesToWrite, unsigned int *pBytesWritten) {
    if (pBytesWritten != nullptr) *pBytesWritten = 0;
    if (m_file == nullptr) return kIONotOpen;
    if (m_readOnly) {
        errno = EBADF;
        return fail(kIOWriteFailed);
    }
    size_t want = nBytesToWrite;
    if (m_writeLimit >= 0) {
        const int64_t pos = static_cast<int64_t>(ftello(m_file));
        if (pos < 0) return fail(kIOWriteFailed);
        // With a limit of 1000 and the position at 900, a write of 300 is cut to 100; at or past
        // the limit nothing is written.
        if (pos + int64_t(want) > m_writeLimit) want = pos < m_writeLimit ? size_t(m_writeLimit - pos) : 0;
    }
    const size_t n = std::fwrite(pBuffer, 1, want, m_file);
    if (pBytesWritten != nullptr) *pBytesWritten = static_cast<unsigned int>(n);
    if (n == nBytesToWrite) return kIOSuccess;
    // Everything attempted was written, so only the limit cut the request and the stream has set
    // no errno of its own.
    if (n == want) errno = ENOSPC;
    return fail(kIOWriteFailed);
}

int CStdLibFileIO::Seek(int64_t nPosition, SeekMethod nMethod) {
    if (m_file == nullptr) return kIONotOpen;
    // The cast relies on the SeekMethod values being those of SEEK_SET, SEEK_CUR and SEEK_END.
    return fseeko(m_file, static_cast<off_t>(nPosition), static_cast<int>(nMethod)) == 0 ? kIOSuccess
                                                                                         : fail(kIOSeekFailed);
}

int64_t CStdLibFileIO::GetPosition() {
    if (m_file == nullptr) return -1;
    return static_cast<int64_t>(ftello(m_file));
}

int64_t CStdLibFileIO::GetSize() {
    if (m_file == nullptr) return -1;
    // fstat sees only what has reached the kernel, so bytes still in the stream's buffer would be
    // left out of the size.
    if (std::fflush(m_file) != 0) return -1;
    struct stat st;
    if (fstat(fileno(m_file), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int CStdLibFileIO::SetEOF() {
    if (m_file == nullptr) return kIONotOpen;
    // Bytes left in the buffer could otherwise be written after the truncation and lengthen the
    // file again.
    if (std::fflush(m_file) != 0) return fail(kIOWriteFailed);
    const off_t pos = ftello(m_file);
    if (pos < 0 || ftruncate(fileno(m_file), pos) != 0) return fail(kIOTruncateFailed);
    return kIOSuccess;
}

int CStdLibFileIO::Flush() {
    if (m_file == nullptr) return kIONotOpen;
    return std::fflush(m_file) == 0 ? kIOSuccess : fail(kIOWriteFailed);
}

int CStdLibFileIO::Reserve(int64_t nFrom, int64_t nEnd) {
    if (m_file == nullptr || m_readOnly) return kIONotOpen;
    if (nEnd <= nFrom) return kIOSuccess;
    if (m_writeLimit >= 0 && nEnd > m_writeLimit) {
        if (testReservePastLimit()) return kIOSuccess;
        errno = ENOSPC;
        return kIOWriteFailed;
    }
    struct rlimit rl;
    if (getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && uint64_t(nEnd) > uint64_t(rl.rlim_cur)) {
        errno = EFBIG;
        return kIOWriteFailed;
    }
    // Where the file system has room to spare beyond the request, nothing is set aside: the
    // blocks allocated ahead cost their release at the end (and their conversion as they are
    // written) for a disk that is not going to fill in the seconds before the writes.
    struct statvfs fs;
    if (fstatvfs(m_fd, &fs) == 0 && fs.f_frsize > 0 &&
        uint64_t(fs.f_bavail) > (uint64_t(nEnd - nFrom) + kAmpleRoomBytes) / fs.f_frsize)
        return kIOSuccess;
#if defined(__linux__) && defined(FALLOC_FL_KEEP_SIZE)
    if (fallocate(m_fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(nFrom), static_cast<off_t>(nEnd - nFrom)) == 0)
        return kIOSuccess;
    if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) return kIOWriteFailed;
#endif
    return kIONotSupported;
}

// Moves the bytes [nFrom, nEnd) down to nTo, front to back. The file keeps its length, so the old
// tail remains until the caller truncates it.
int CStdLibFileIO::MoveBack(int64_t nFrom, int64_t nEnd, int64_t nTo, void *pBuffer, unsigned int nBufferBytes) {
    if (m_file == nullptr || m_readOnly) return kIONotOpen;
    if (nTo >= nFrom || nBufferBytes == 0) {
        errno = EINVAL;
        return fail(kIOWriteFailed);
    }
    // The highest offset written is what counts: moving [100, 1000) to 40 ends at 940.
    if (m_writeLimit >= 0 && nEnd - (nFrom - nTo) > m_writeLimit) {
        errno = ENOSPC;
        return fail(kIOWriteFailed);
    }
    if (std::fflush(m_file) != 0) return fail(kIOWriteFailed);
    const int64_t shift = nFrom - nTo;
    int64_t pos = nFrom;
#if defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 27))
    // In pieces no longer than the distance, so that none overlaps the place it goes to; not
    // for short distances (a system call per few bytes). What is left goes through the buffer
    // when the file system cannot copy (the bytes from pos on are still in place).
    if (shift >= (64 << 10)) {
        while (pos < nEnd) {
            off_t in = static_cast<off_t>(pos), out = static_cast<off_t>(pos - shift);
            const int64_t part = std::min<int64_t>(std::min<int64_t>(nEnd - pos, shift), int64_t(8) << 20);
            const ssize_t n = copy_file_range(m_fd, &in, m_fd, &out, static_cast<size_t>(part), 0);
            if (n > 0) {
                // The kernel may copy less than asked; the next round goes on from the new
                // position.
                pos += n;
            } else if (n == 0) {
                errno = EIO;  // the file ends before nEnd
                return fail(kIOReadFailed);
            } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                       errno == EBADF) {
                break;
            } else if (errno != EINTR) {
                return fail(kIOWriteFailed);
            }
        }
    }
#endif
    uint8_t *buffer = static_cast<uint8_t *>(pBuffer);
    while (pos < nEnd) {
        // Pieces may overlap their destination here: each is read completely before it is written,
        // and the write ends at pos + part - shift, below the bytes still to be read.
        const size_t part = static_cast<size_t>(std::min<int64_t>(nEnd - pos, nBufferBytes));
        for (size_t got = 0; got < part;) {
            const ssize_t n = pread(m_fd, buffer + got, part - got, static_cast<off_t>(pos + int64_t(got)));
            if (n == 0) errno = EIO;  // the file ends before nEnd
            // An interrupted call is retried, and a partial one continues at the offset reached.
            if (n <= 0 && !(n < 0 && errno == EINTR)) return fail(kIOReadFailed);
            if (n > 0) got += size_t(n);
        }
        for (size_t put = 0; put < part;) {
            const ssize_t n = pwrite(m_fd, buffer + put, part - put, static_cast<off_t>(pos - shift + int64_t(put)));
            if (n <= 0 && !(n < 0 && errno == EINTR)) return fail(kIOWriteFailed);
            if (n > 0) put += size_t(n);
        }
        pos += int64_t(part);
    }
    return kIOSuccess;
}

int CStdLibFileIO::Delete() {
    // Close clears m_name, so the name is copied first; an empty copy means that no file was open.
    const std::string name = m_name;
    Close();
    if (name.empty()) return kIONotOpen;
    return std::remove(name.c_str()) == 0 ? kIOSuccess : fail(kIOWriteFailed);
}

}  // namespace APE
