// Releasing the unused part of a thread's stack (see ThreadStack.h).
#include "platform/core/ThreadStack.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

// Left resident below the caller's frame: what the next few calls use at once.
constexpr std::uintptr_t kMargin = 1024;

} // namespace

void ReleaseStackBelowHere() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return;
    void* lowest = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &lowest, &size) == 0;
    pthread_attr_destroy(&attributes);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (!known || pageSize <= 0)
        return;
    const auto page = static_cast<std::uintptr_t>(pageSize);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const std::uintptr_t start =
        (reinterpret_cast<std::uintptr_t>(lowest) + page - 1) & ~(page - 1);
    if (here < start + kMargin)
        return;
    const std::uintptr_t end = (here - kMargin) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}
