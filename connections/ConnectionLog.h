// ConnectionLog: where the relay's connection records go. The main window owns
// the program's one log (CCorvexDlg::Connections(), for the whole life of the
// window) and hands it every record from its router operations
// ConnectionAccepted and ConnectionEnded. The relay's threads hand each record
// over and go on at once; one writer thread of the log takes them off a queue
// and does everything that may take time:
//   - finds the mail program behind a connection (the process of this user that
//     owns the peer's socket, looked up when the connection is accepted, while
//     the mail program still holds it), and puts its command name in the record;
//   - keeps the last kKept records in memory, for the Connections window,
//     whether or not the log is written anywhere;
//   - while the log is on ("Connection Trace"), writes each record as one line
//     (FormatRecord) to the log file, and to standard error as well when asked
//     (no display, or the user unit); while it is off, nothing is written
//     anywhere;
//   - tells a listener that the records changed.
// The writer runs at the lowest normal priority, so that on a busy machine it
// takes no time from the relay's connections.
// A write error never reaches the relay: it is reported once on standard error
// (again only after a write has succeeded since) and the record is kept in
// memory all the same.
//
// The log file is <folder>/connections.log, the folder 0700 and the file 0600,
// written append-only; when it would pass the file limit it is moved to
// connections.log.1 (replacing an older one) and a new file is begun
// (platform/core/LogFile.h).
//
// The queue is bounded: while more than kLookUpBacklog hand-overs wait, the
// writer skips the program look-up (the record is written without a program)
// so that it catches up; beyond kQueueLimit waiting hand-overs, new ones are
// dropped and the number dropped is reported once on standard error.
//
// The writer thread is started by the first hand-over, so a log that never
// gets a record costs no thread.
#pragma once

#include "relay/ConnectionRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ConnectionLog {
public:
    static constexpr std::size_t kKept = 200;                // records kept in memory
    static constexpr std::uint64_t kFileLimit = 1024 * 1024; // bytes of one log file
    static constexpr std::size_t kLookUpBacklog = 256;       // see the file comment
    static constexpr std::size_t kQueueLimit = 65536;        // see the file comment

    struct Options {
        bool toFile = false;          // the log is on ("Connection Trace"): write the file
        bool toStandardError = false; // while it is on, each line to standard error as well
        std::string folder;           // the log's folder; empty: $XDG_STATE_HOME/corvex
                                      // (~/.local/state/corvex)
        std::uint64_t fileLimit = kFileLimit;
    };

    explicit ConnectionLog(Options options);
    // Writes what is queued, then ends the writer thread.
    ~ConnectionLog();
    ConnectionLog(const ConnectionLog&) = delete;
    ConnectionLog& operator=(const ConnectionLog&) = delete;

    // The "Connection Trace" setting changed. Any thread. A record is written
    // when the setting was on at the moment the record was handed over.
    void SetToFile(bool on);
    // The log file's path: <folder>/connections.log.
    std::string FilePath() const;

    // From the relay's threads; never wait for the writer.
    void Accepted(const ConnectionRecord& record); // begins the look-up of the mail program
    void Ended(const ConnectionRecord& record);    // the record, to be kept and written

    // The records kept, newest first, each with its mail program when found.
    std::vector<ConnectionRecord> Latest() const;
    // The provider of the most recent relayed connection; empty when none.
    std::string LastRelayedProvider() const;

    // Called on the writer thread once records have been kept (and written):
    // at least once after each record, and once for several that came
    // together. It must not wait for the user-interface thread: post a
    // message. When SetChangeListener returns, the listener set before is not
    // running and is not called again; so set it to an empty function before
    // the listener's owner goes away. Not from inside the listener.
    void SetChangeListener(std::function<void()> listener);

    // Waits until every record handed over so far has been kept and written;
    // for an orderly end and for tests. Not from inside the listener.
    void Flush();

    // The record as one line of the log (no line end): key=value pairs in a
    // fixed order, separated by one space:
    //   time        when the connection was accepted, local time with
    //               milliseconds and UTC offset (2026-12-18T20:15:03.120+01:00)
    //   peer        the mail program's address:port ([address]:port for IPv6)
    //   program     the mail program's command name
    //   provider    the provider routed to
    //   why         why that provider (fixed, connection "Home Wi-Fi",
    //               network block 10.0.0.0/8 matched 10.1.2.3,
    //               domain office.example.com matched pc17.office.example.com,
    //               none)
    //   server      the provider's server, as entered
    //   address     the server's address connected to (of either family)
    //   port        the server's port
    //   security    the connection to the server: none, SSL/TLS, STARTTLS
    //   in          bytes from the mail program to the server
    //   out         bytes from the server to the mail program
    //   duration_ms from the accept to the end, in milliseconds
    //   outcome     relayed, refused non-local, no provider, self-connection,
    //               connect failed, thread failed, tls failed
    //   string_id   the number of the refusal's text (its box, else its
    //               reply line); 0 when relayed
    //   reason      why the server could not be reached ("the name is not
    //               known", "the connection was refused", ...); else empty
    //   connection  the connection's number since the program started
    // A value that is not known is written empty ("program="): the program
    // when it was not found, provider, why, server, address, port and security
    // when routing did not get that far. A value that is empty or plain stays as it
    // is; one with a space, a double quote, an equals sign, a backslash or a
    // control character is written in double quotes, with \" \\ \n \r \t
    // inside and \xHH for any other control character, so every record is
    // one line that splits at the spaces outside quotes. E.g. (one line):
    //   time=2026-12-18T20:15:03.120+01:00 peer=127.0.0.1:50712 program=thunderbird
    //   provider=Office why="network block 10.0.0.0/8 matched 10.1.2.3"
    //   server=mail.example.com address=192.0.2.25 port=587 security=STARTTLS
    //   in=5120 out=1342
    //   duration_ms=812 outcome=relayed string_id=0 reason= connection=17
    // Never a byte of the mail and never a login: the record holds neither.
    static std::string FormatRecord(const ConnectionRecord& record);

private:
    struct State;
    std::unique_ptr<State> m_state;
};
