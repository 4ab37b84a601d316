// A library that stands for code a user has the program load (a toolkit plugin,
// a preloaded library): its constructor tries to listen on the port named by
// CORVEX_TEST_GRAB_PORT and writes "bound" or "refused" into the file named by
// CORVEX_TEST_MARKER, in the program named by CORVEX_TEST_GRAB_IN only (the
// programs that start it load it too). No file means it was never loaded there.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

__attribute__((constructor)) static void GrabPort() {
    const char* marker = getenv("CORVEX_TEST_MARKER");
    const char* port = getenv("CORVEX_TEST_GRAB_PORT");
    const char* only = getenv("CORVEX_TEST_GRAB_IN");
    if (marker == nullptr || port == nullptr || only == nullptr ||
        strcmp(only, program_invocation_short_name) != 0)
        return;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound =
        s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int fd = open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const char* text = bound ? "bound\n" : "refused\n";
        ssize_t ignored = write(fd, text, bound ? 6 : 8);
        (void)ignored;
        close(fd);
    }
    if (s >= 0)
        close(s);
}
