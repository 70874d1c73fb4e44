// Allocation that never asks for zero bytes and, while zu_memory_error_exit is set, ends the
// program through zuError on failure; matrices as one row-pointer array plus one data block.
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

// Bytes of a count of elements, clamped so that the request never wraps into a small block.
size_t matrixBytes(size_t count, size_t elementSize) {
    const size_t bytes = count * elementSize;
    return bytes == 0 ? 1 : bytes;
}

void failed(const char *format, size_t size) {
    if (zu_memory_error_exit) zuError(-1, format, static_cast<int>(size));
}

template <typename T>
T **matrixAlloc(int row, int col) {
    const size_t r = row < 2 ? 1 : static_cast<size_t>(row);
    const size_t c = col < 2 ? 1 : static_cast<size_t>(col);
    const size_t ptrBytes = matrixBytes(r, sizeof(T *));
    T **mat = static_cast<T **>(std::malloc(ptrBytes));
    if (mat == nullptr) {
        failed("Can't malloc %d bytes\n", ptrBytes);
        return nullptr;
    }
    const size_t dataBytes = (c != 0 && r > SIZE_MAX / c / sizeof(T)) ? SIZE_MAX : matrixBytes(r * c, sizeof(T));
    T *data = dataBytes == SIZE_MAX ? nullptr : static_cast<T *>(std::malloc(dataBytes));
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
    const int size = len + 1 > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(len + 1);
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
