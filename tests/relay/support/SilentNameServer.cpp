// The silent name server (see SilentNameServer.h).
#include "tests/relay/support/SilentNameServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

SilentNameServer::SilentNameServer() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(53);
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_bound = m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
    if (m_bound)
        m_reader = std::thread([this] { Read(); });
}

SilentNameServer::~SilentNameServer() {
    if (m_reader.joinable()) {
        shutdown(m_fd, SHUT_RDWR);
        m_reader.join();
    }
    if (m_fd >= 0)
        close(m_fd);
}

void SilentNameServer::Read() {
    char query[512];
    while (recv(m_fd, query, sizeof query, 0) > 0)
        ++m_queries;
}

bool AskTheSilentServer() {
    const std::string dir = ::testing::TempDir();
    std::ofstream(dir + "/nsswitch.conf", std::ios::trunc)
        << "hosts: files dns\nservices: files\nprotocols: files\n";
    std::ofstream(dir + "/resolv.conf", std::ios::trunc)
        << "nameserver 127.0.0.1\noptions timeout:3 attempts:1\n";
    const std::string commands = "sysctl -qw net.ipv6.conf.all.disable_ipv6=1 && mount --bind '" +
                                 dir + "/nsswitch.conf' /etc/nsswitch.conf && mount --bind '" +
                                 dir + "/resolv.conf' /etc/resolv.conf";
    return std::system(commands.c_str()) == 0;
}
