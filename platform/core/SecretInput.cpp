// SecretInput: the terminal without echo, or standard input as it comes.
#include "platform/core/SecretInput.h"

#include "platform/core/WriteAll.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal whose echo is off, and its settings before; read by the signal
// handler, so plain values set before the handlers are installed.
volatile sig_atomic_t echoOffFd = -1;
termios savedSettings{};

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RestoreAndEnd(int signal) {
    const int fd = echoOffFd;
    if (fd >= 0)
        tcsetattr(fd, TCSAFLUSH, &savedSettings);
    // The program then ends (or stops) as the signal means, the settings back.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Reads bytes up to a line end or the end of input. End only when not one
// byte came.
SecretInputStatus ReadLine(int fd, std::string& line, std::string& error) {
    line.clear();
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = std::strerror(errno);
            return SecretInputStatus::Failed;
        }
        if (got == 0)
            return any ? SecretInputStatus::Line : SecretInputStatus::End;
        any = true;
        if (c == '\n')
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return SecretInputStatus::Line;
}

} // namespace

SecretInputStatus ReadSecretLine(const std::string& prompt, std::string& line, std::string& error) {
    if (!::isatty(STDIN_FILENO))
        return ReadLine(STDIN_FILENO, line, error);

    // The terminal itself, so that the prompt is seen even when standard
    // output and error go elsewhere.
    int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    const bool own = fd >= 0;
    if (!own)
        fd = STDIN_FILENO;
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        error = std::strerror(errno);
        if (own)
            ::close(fd);
        return SecretInputStatus::Failed;
    }
    savedSettings = settings;
    struct sigaction previous[sizeof kEndingSignals / sizeof kEndingSignals[0]];
    struct sigaction restore {};
    restore.sa_handler = RestoreAndEnd;
    sigemptyset(&restore.sa_mask);
    echoOffFd = fd;
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
        sigaction(kEndingSignals[i], &restore, &previous[i]);

    settings.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    settings.c_lflag |= ICANON;
    SecretInputStatus status = SecretInputStatus::Failed;
    if (tcsetattr(fd, TCSAFLUSH, &settings) != 0) {
        error = std::strerror(errno);
    } else {
        WriteAll(own ? fd : STDERR_FILENO, prompt);
        status = ReadLine(fd, line, error);
        // The user's Enter was not echoed: end the prompt's line.
        WriteAll(own ? fd : STDERR_FILENO, "\n");
        tcsetattr(fd, TCSAFLUSH, &savedSettings);
    }
    echoOffFd = -1;
    for (std::size_t i = 0; i < sizeof kEndingSignals / sizeof kEndingSignals[0]; ++i)
        sigaction(kEndingSignals[i], &previous[i], nullptr);
    if (own)
        ::close(fd);
    return status;
}
