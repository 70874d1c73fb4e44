// Sets the process-wide debug level for a scope and puts back the level that was in force before.
#ifndef ZU_DEBUG_LEVEL_H
#define ZU_DEBUG_LEVEL_H

#include "zuBaseMessage.h"

namespace zutest {

class DebugLevel {
public:
    DebugLevel() : saved_(zuGetDebugLevel()) {}  // keeps the current level; restores it at the end
    explicit DebugLevel(int level) : DebugLevel() { zuSetDebugLevel(level); }
    ~DebugLevel() { zuSetDebugLevel(saved_); }
    DebugLevel(const DebugLevel &) = delete;
    DebugLevel &operator=(const DebugLevel &) = delete;
    void set(int level) { zuSetDebugLevel(level); }  // another level within the same scope
private:
    int saved_;
};

}  // namespace zutest

#endif  // ZU_DEBUG_LEVEL_H
