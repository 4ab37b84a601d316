// A session bus and a desktop keyring of the test's own, so that tests of the
// secrets reach the real Secret Service without ever touching the user's. The
// test environment unsets DBUS_SESSION_BUS_ADDRESS, so a test that starts
// neither has no session bus at all.
//
// PrivateSessionBus starts a bus daemon of its own on a socket in the test's
// folder and sets DBUS_SESSION_BUS_ADDRESS to it for this process and whatever
// it starts (a started corvex too) while it lives. It starts nothing on demand
// (a call to a name nobody owns fails at once) unless given the command line
// of a Secret Service to start when one is asked for.
//
// PrivateKeyring adds the GNOME keyring daemon, secrets component only, on such
// a bus: its login keyring (the default collection) is made with a password of
// the test's and unlocked, its files are kept in the test's folder. Lock()
// locks it, as the user's screen lock or a timeout would. No prompter runs on
// the private bus, so a prompt the daemon is asked to show fails at once (as a
// dismissed one) and the daemon notes "couldn't create system prompt" in its
// log (DaemonLog), which lets a test see whether a prompt was asked for.
//
// Both stop their daemons (by their process ids) and restore the variable when
// destroyed; a daemon also ends when the thread that made it ends, so a test
// that crashes leaves none behind (make them on the test's own thread). A start
// that fails throws std::runtime_error saying why.
#pragma once

#include <sys/types.h>

#include <string>

namespace testkeyring {

class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const std::string& activatedSecretService = {});
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    const std::string& Address() const { return m_address; }
    // The folder this bus's test files go in (the socket, the keyring's files).
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_address;
    std::string m_previous; // DBUS_SESSION_BUS_ADDRESS before, if it was set
    bool m_hadPrevious = false;
    pid_t m_daemon = -1;
};

class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // Locks the login keyring; throws when the daemon refuses.
    void Lock();
    // What the keyring daemon wrote to its standard error so far.
    std::string DaemonLog() const;
    // Where the daemon keeps its keyring files.
    std::string DataFolder() const;
    const PrivateSessionBus& Bus() const { return m_bus; }

private:
    PrivateSessionBus m_bus;
    pid_t m_daemon = -1;
};

} // namespace testkeyring
