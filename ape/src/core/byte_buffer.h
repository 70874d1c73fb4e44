// A growable byte buffer for the logical frame stream: appends single bytes without a per-byte
// allocation. Holds bytes only; it never touches files.
#ifndef APE_CORE_BYTE_BUFFER_H
#define APE_CORE_BYTE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace APE {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer() { std::free(m_data); }
    ByteBuffer(const ByteBuffer &) = delete;
    ByteBuffer &operator=(const ByteBuffer &) = delete;

    uint8_t *data() { return m_data; }
    const uint8_t *data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_cap; }
    void clear() { m_size = 0; }
    // Gives the memory back (the buffer is then empty, as new).
    void release() {
        std::free(m_data);
        m_data = nullptr;
        m_size = m_cap = 0;
    }

    inline void push(uint8_t b) {
        if (m_size == m_cap) grow(m_size + 1);
        m_data[m_size++] = b;
    }
    // Makes room for n more bytes (throws std::bad_alloc when memory runs out).
    void reserveMore(size_t n) {
        if (m_cap - m_size < n) grow(m_size + n);
    }
    // Sets the size after bytes were written directly into [data(), data() + capacity()).
    void setSize(size_t n) { m_size = n; }
    // Drops the first n bytes, keeping the rest at the front.
    void consumeFront(size_t n);

private:
    // Grows by half the capacity at least (amortised appends), to exactly need when that is more.
    void grow(size_t need) {
        size_t cap = m_cap < 4096 ? 4096 : m_cap + m_cap / 2;
        if (cap < need) cap = need;
        void *p = std::realloc(m_data, cap);
        if (p == nullptr) throw std::bad_alloc();
        m_data = static_cast<uint8_t *>(p);
        m_cap = cap;
    }
    uint8_t *m_data = nullptr;
    size_t m_size = 0;
    size_t m_cap = 0;
};

inline void ByteBuffer::consumeFront(size_t n) {
    if (n >= m_size) {
        m_size = 0;
        return;
    }
    for (size_t i = 0; i + n < m_size; ++i) m_data[i] = m_data[i + n];
    m_size -= n;
}

}  // namespace APE

#endif
