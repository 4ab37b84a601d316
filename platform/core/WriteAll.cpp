// Whole writes to descriptors (see WriteAll.h).
#include "platform/core/WriteAll.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Calls put(data, left) until every byte is taken; put is write() or send().
template <class Put> bool PutAll(const char* data, std::size_t size, Put put) {
    while (size > 0) {
        const ssize_t n = put(data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool WriteAll(int fd, const char* data, std::size_t size) {
    return PutAll(data, size, [fd](const char* p, std::size_t n) { return ::write(fd, p, n); });
}

bool WriteAll(int fd, const std::string& bytes) {
    return WriteAll(fd, bytes.data(), bytes.size());
}

bool SendAll(int fd, const std::string& bytes) {
    return PutAll(bytes.data(), bytes.size(),
                  [fd](const char* p, std::size_t n) { return ::send(fd, p, n, MSG_NOSIGNAL); });
}
