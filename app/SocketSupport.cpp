// The start-up check of the system's socket support.
#include "app/SocketSupport.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

bool InitSocketSupport() {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0)
        return false;
    ::close(probe);
    return true;
}
