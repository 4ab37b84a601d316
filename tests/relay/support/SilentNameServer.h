// A name server that never answers, for the tests of what a silent name
// service may hold up: it takes every query on 127.0.0.1:53 (UDP) and answers
// none, and AskTheSilentServer points this (private) mount namespace's name
// service at it after the hosts file. For the inner run of a private network
// (NetworkNamespace.h), which is root in namespaces of its own.
#pragma once

#include <atomic>
#include <thread>

class SilentNameServer {
public:
    SilentNameServer();
    ~SilentNameServer();
    SilentNameServer(const SilentNameServer&) = delete;
    SilentNameServer& operator=(const SilentNameServer&) = delete;

    bool Bound() const { return m_bound; }
    int Queries() const { return m_queries.load(); } // taken so far

private:
    void Read();
    int m_fd = -1;
    bool m_bound = false;
    std::atomic<int> m_queries{0};
    std::thread m_reader;
};

// Mounts a name-service configuration of "hosts: files dns" and a resolver
// configuration naming the silent server (3 s time-out, one attempt) over the
// system's, and turns IPv6 off on the interfaces, so that no address comes up
// meanwhile and the machine's state stays the same. True when all went.
bool AskTheSilentServer();
