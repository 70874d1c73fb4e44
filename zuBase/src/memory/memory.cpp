// Allocation that never asks for zero bytes and, while zu_memory_error_exit is set, ends the
// program through zuError on failure; matrices as one row-pointer array plus one data block.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zuBase.h"
#include "zuMemory.h"

extern "C" {
int zu_memory_error_exit = 1;
}

namespace {

// Any size below 2 becomes 1.
int adjusted(int nbytes) { return nbytes < 2 ? 1 : nbytes; }

// The size reported in a failure message: the bytes requested, or INT_MAX for a request that
// does not fit the "%d" of the message (or does not fit in memory sizes at all).
int reportedSize(size_t bytes) { return bytes > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes); }

void failed(const char *format, size_t bytes) {
    if (zu_memory_error_exit) zuError(-1, format, reportedSize(bytes));
}

// count * elementSize bytes (at least 1), or SIZE_MAX when the product does not fit in size_t;
// such a request is refused without asking the system, since a wrapped size would give a
// block smaller than the matrix written into it.
size_t blockBytes(size_t count, size_t elementSize) {
    if (elementSize != 0 && count > SIZE_MAX / elementSize) return SIZE_MAX;
    const size_t bytes = count * elementSize;
    return bytes == 0 ? 1 : bytes;
}

void *allocBlock(size_t bytes) { return bytes == SIZE_MAX ? nullptr : std::malloc(bytes); }

// Two allocations whatever the size: the row pointers, then the row-major data they point into.
// With the exit flag at 0, a failed pointer array gives NULL before any row is written, and a
// failed data block releases the pointer array first.
template <typename T>
T **matrixAlloc(int row, int col) {
    const size_t r = row < 2 ? 1 : static_cast<size_t>(row);
    const size_t c = col < 2 ? 1 : static_cast<size_t>(col);
    const size_t ptrBytes = blockBytes(r, sizeof(T *));
    T **mat = static_cast<T **>(allocBlock(ptrBytes));
    if (mat == nullptr) {
        failed("Can't malloc %d bytes\n", ptrBytes);
        return nullptr;
    }
    const size_t cells = r > SIZE_MAX / c ? SIZE_MAX : r * c;
    const size_t dataBytes = cells == SIZE_MAX ? SIZE_MAX : blockBytes(cells, sizeof(T));
    T *data = static_cast<T *>(allocBlock(dataBytes));
    if (data == nullptr) {
        failed("Can't malloc %d bytes\n", dataBytes);
        std::free(mat);
        return nullptr;
    }
    for (size_t i = 0; i < r; ++i) mat[i] = data + i * c;
    return mat;
}

template <typename T>
void matrixFree(T **mat) {
    if (mat == nullptr) return;
    std::free(mat[0]);
    std::free(mat);
}

}  // namespace

extern "C" {

void zuSetMemoryErrorExit(int flag) { zu_memory_error_exit = flag; }

char *xzuMalloc(int nbytes) {
    const int n = adjusted(nbytes);
    char *p = static_cast<char *>(std::malloc(static_cast<size_t>(n)));
    if (p == nullptr) failed("Can't malloc %d bytes\n", static_cast<size_t>(n));
    return p;
}

char *xzuRemalloc(char *p, int nbytes) {
    if (p == nullptr) return xzuMalloc(nbytes);
    const int n = adjusted(nbytes);
    char *q = static_cast<char *>(std::realloc(p, static_cast<size_t>(n)));
    if (q == nullptr) failed("Can't realloc %d bytes\n", static_cast<size_t>(n));
    return q;
}

void _xzuFree(char *p) { std::free(p); }

char *xzuStrClone(const char *string) {
    if (string == nullptr) return nullptr;
    const size_t len = std::strlen(string);
    if (len >= static_cast<size_t>(INT_MAX)) {
        // Larger than any block of this int-sized family: refused rather than cut short.
        failed("Can't malloc %d bytes\n", len + 1);
        return nullptr;
    }
    const int size = static_cast<int>(len + 1);
    char *copy = xzuMalloc(size);
    if (copy == nullptr) return nullptr;
    zuStrCopy(copy, size, string);
    return copy;
}

int **xzuIMatAlloc(int row, int col) { return matrixAlloc<int>(row, col); }
void xzuIMatFree(int **mat, int) { matrixFree(mat); }
short **xzuSMatAlloc(int row, int col) { return matrixAlloc<short>(row, col); }
void xzuSMatFree(short **mat, int) { matrixFree(mat); }
long **xzuLMatAlloc(int row, int col) { return matrixAlloc<long>(row, col); }
void xzuLMatFree(long **mat, int) { matrixFree(mat); }
float **xzuFMatAlloc(int row, int col) { return matrixAlloc<float>(row, col); }
void xzuFMatFree(float **mat, int) { matrixFree(mat); }
double **xzuDMatAlloc(int row, int col) { return matrixAlloc<double>(row, col); }
void xzuDMatFree(double **mat, int) { matrixFree(mat); }
char **xzuCMatAlloc(int row, int col) { return matrixAlloc<char>(row, col); }
void xzuCMatFree(char **mat, int) { matrixFree(mat); }
unsigned char **xzuUCMatAlloc(int row, int col) { return matrixAlloc<unsigned char>(row, col); }
void xzuUCMatFree(unsigned char **mat, int) { matrixFree(mat); }

}  // extern "C"
