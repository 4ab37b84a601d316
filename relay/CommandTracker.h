// CommandTracker: what the relay still reads of a connection it set up itself
// (a secured leg to the server, or its own sign-in) once the pumps carry its
// bytes. The mail program must not learn of STARTTLS there either: its own
// STARTTLS would go inside the encrypted leg and get the server's refusal. So
// the tracker splits the mail program's stream into command lines and the
// server's into replies, counts the commands sent on and the replies that came
// back, and
//   - keeps a STARTTLS line (letter case ignored, trailing blanks allowed) from
//     the server and answers it with the 454 line, after the replies to every
//     command sent before it (a pipelined "RSET", "STARTTLS" gets 250, then 454);
//   - passes a reply to an EHLO gathered whole, without its STARTTLS line, or
//     where the relay signs in, edited as the set-up edits it (AUTH PLAIN LOGIN);
//   - never looks into a message: after DATA whose reply was 354, up to the
//     CR LF "." CR LF end (that "." line is a command whose reply counts), and
//     after "BDAT n", its n bytes.
// A line that may still become STARTTLS is held back until its end (at most
// kHoldLimit bytes); every other byte is handed on from the chunk it came in.
// A stream that stops making sense as SMTP (a line over kLineLimit outside a
// message, a reply line without a code, bytes behind DATA before its reply, a
// BDAT without a size) makes the tracker stand aside: from then on every byte
// passes unchanged, after what it held back and the 454 lines it owes, and none
// is lost. Replies the server sends unasked (a 421 before it closes) count as
// replies to the oldest command waiting, or pass when none waits.
//
// Threads: the client side (FromClient, ClientEnded) is fed by one thread, the
// server side (FromServer, ServerEnded) by another; their shared counts are
// guarded here. The server side records the reply to DATA before its caller
// passes the 354 on, so the body that the mail program sends only after it
// got the 354 is always known as a body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class CommandTracker {
public:
    static constexpr std::size_t kLineLimit = 4096;           // bytes of a command or reply line
    static constexpr std::size_t kHoldLimit = 32;             // bytes of a line held back
    static constexpr std::size_t kEhloReplyLimit = 64 * 1024; // bytes of an EHLO reply gathered

    // signsIn: the relay signed in for the mail program. owed: replies the server
    // owes before those to the commands fed here (1 for a greeting that has not
    // come yet).
    CommandTracker(bool signsIn, int owed);

    // Where a piece of the client side's output goes.
    struct Piece {
        bool toClient; // the 454 line for the mail program; false: bytes for the server
        std::string bytes;
    };

    // The mail program's next bytes: appends to pieces what is to be sent, in
    // the order it must be sent (a 454 line before the commands behind it).
    void FromClient(const char* data, std::size_t size, std::vector<Piece>& pieces);
    // The mail program's stream has ended: the bytes held back, for the server.
    std::string ClientEnded();
    // The server's next bytes: what the mail program gets, with the 454 lines
    // that are due after them; empty while an EHLO reply is gathered.
    std::string FromServer(const char* data, std::size_t size);
    // The server's stream has ended: the start of a reply gathered, unedited.
    std::string ServerEnded();

    // Whether the tracker has stood aside: the mail program's bytes pass
    // unchanged, and the server's do once the commands counted before have had
    // their replies.
    bool StandsAside() const;

private:
    enum class Reply { Plain, Ehlo, Data }; // what a reply waited for answers
    enum class Client { Commands, AwaitingDataReply, Body, Chunk };

    // The parts of FromClient; each takes the bytes from at, returns where it stopped.
    std::size_t CommandBytes(const char* data, std::size_t size, std::size_t at,
                             std::vector<Piece>& pieces);
    std::size_t BodyBytes(const char* data, std::size_t size, std::size_t at,
                          std::vector<Piece>& pieces);
    // A whole command line other than STARTTLS has been sent on.
    void Forwarded(const std::string& line);
    void AnswerStartTls(std::vector<Piece>& pieces);
    void ClientStandsAside();
    // The server's reply that began has ended.
    void ReplyEnded(std::string& out);
    void ServerStandsAside(std::string& out);

    const bool m_signsIn;
    const std::string m_notAvailable; // the 454 line, with CR LF

    mutable std::mutex m_lock;
    // Shared by the two sides.
    std::uint64_t m_forwarded = 0;   // commands sent on (the greeting owed counted as one)
    std::uint64_t m_replied = 0;     // replies to them that have ended
    std::deque<Reply> m_waiting;     // what each reply still waited for answers, oldest first
    std::deque<std::uint64_t> m_due; // a 454 line each, due once m_replied reaches the value
    int m_dataReply = -1;            // the code of the reply to the last DATA; -1 until it ended
    bool m_clientAside = false;      // the client side counts no more commands
    bool m_aside = false;            // both sides pass every byte

    // The client side's.
    Client m_client = Client::Commands;
    std::string m_line;            // the start of the command line being read
    std::size_t m_lineLength = 0;  // its bytes so far
    std::string m_held;            // its bytes not yet sent on (it may become STARTTLS)
    int m_bodyMatch = 0;           // how much of CR LF "." CR LF the body's bytes end in
    std::uint64_t m_chunkLeft = 0; // bytes of a BDAT chunk still to come

    // The server side's.
    bool m_inReply = false;      // a reply has begun and not ended
    bool m_replyCounted = false; // it answers the oldest command waiting (else unasked)
    Reply m_replyKind = Reply::Plain;
    int m_replyCode = -1;    // its first line's code
    std::string m_replyLine; // the first bytes of its line being read
    std::size_t m_replyLineLength = 0;
    bool m_gathering = false; // the reply is an EHLO reply being gathered
    std::string m_gathered;   // what of it came
};
