// A library that proves it was loaded: its constructor creates the file named
// by CORVEX_TEST_MARKER. The tests of elevated processes name it as the socket
// library and check that no marker appears.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void LeaveMarker() {
    if (const char* path = getenv("CORVEX_TEST_MARKER")) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
}
