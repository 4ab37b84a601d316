// What the relay reads of an SMTP conversation itself: the lines and replies
// from a real socket, and the extensions of an EHLO reply it passes on.
#include "relay/SmtpLines.h"
#include "relay/CAcceptedSocket.h"
#include "tests/relay/support/Loopback.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// A relay-side socket and the peer that writes to it, over 127.0.0.1.
class SmtpLinesFromPeer : public ::testing::Test {
protected:
    void SetUp() override {
        std::uint16_t port = 0;
        const int listener = loopback::Listen("127.0.0.1", port);
        ASSERT_GE(listener, 0);
        peer = loopback::Connect(nullptr, "127.0.0.1", port);
        const int accepted = loopback::Accept(listener);
        close(listener);
        ASSERT_GE(peer, 0);
        ASSERT_GE(accepted, 0);
        socket = std::make_unique<CAcceptedSocket>(static_cast<SOCKET>(accepted), "localhost",
                                                   "127.0.0.1");
    }
    // The peer goes first: the socket's close waits for the peer's end.
    void TearDown() override {
        if (peer >= 0)
            close(peer);
        peer = -1;
        socket.reset();
    }
    // Sends text and ends the peer's stream.
    void SendAndEnd(const std::string& text) {
        ASSERT_TRUE(loopback::SendAll(peer, text));
        shutdown(peer, SHUT_WR);
    }

    int peer = -1;
    std::unique_ptr<CAcceptedSocket> socket;
};

TEST_F(SmtpLinesFromPeer, RepliesAreReadWholeAndWhatFollowsStaysForTheNextReader) {
    // The hyphen after the code marks a line with more to follow and the space marks the last, so
    // the first three lines form one reply and "250 next" another. "left" has no line feed and
    // remains as rest.
    SendAndEnd("220-first\r\n220-second\r\n220 last\r\n250 next\r\nleft");
    LineReader reader(*socket);
    std::string reply;
    ASSERT_TRUE(reader.ReadReply(reply));
    EXPECT_EQ(reply, "220-first\r\n220-second\r\n220 last\r\n");
    ASSERT_TRUE(reader.ReadReply(reply));
    EXPECT_EQ(reply, "250 next\r\n");
    EXPECT_TRUE(reader.HasRest());
    EXPECT_EQ(reader.TakeRest(), "left");
    EXPECT_FALSE(reader.HasRest());
    EXPECT_FALSE(reader.ReadReply(reply)) << "the stream has ended";
}

TEST_F(SmtpLinesFromPeer, ABadReplyIsRefused) {
    struct Case {
        const char* sent;
        const char* why;
    };
    const Case cases[] = {
        {"hello\r\n", "no code"},
        {"220-more\r\n", "the stream ends inside the reply"},
        {"2x0 oops\r\n", "a code that is not three digits"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case needs a new connection, because SendAndEnd has ended the previous stream. The
        // first pass replaces the pair that the fixture made before the test body.
        TearDown();
        SetUp();
        SendAndEnd(c.sent);
        LineReader reader(*socket);
        std::string reply;
        EXPECT_FALSE(reader.ReadReply(reply));
    }
}

TEST_F(SmtpLinesFromPeer, AReplyOfEndlessLinesOrOneEndlessLineIsRefused) {
    std::string many;
    // The bound is inclusive, so this makes kReplyLineLimit + 1 lines, all of them continuations.
    // The peer's stream is left open below, so the refusal has to come from the line count and not
    // from an end of stream.
    for (int i = 0; i <= LineReader::kReplyLineLimit; ++i)
        many += "250-line\r\n";
    ASSERT_TRUE(loopback::SendAll(peer, many));
    LineReader reader(*socket);
    std::string reply;
    EXPECT_FALSE(reader.ReadReply(reply));

    TearDown();
    SetUp();
    // The line is ten bytes over the limit but properly ended, so TooLong can only come from its
    // length.
    SendAndEnd(std::string(LineReader::kLineLimit + 10, 'a') + "\r\n");
    LineReader longLine(*socket);
    std::string line;
    EXPECT_EQ(longLine.ReadLine(line), LineReader::Result::TooLong);
    EXPECT_GE(longLine.TakeRest().size(), LineReader::kLineLimit) << "the bytes are kept";
}

TEST(SmtpLines, StartTlsIsTakenOutOfAnEhloReply) {
    struct Case {
        const char* reply;
        bool offered;
        const char* without;
    };
    // The table fixes four rules: case does not matter, the name must match as a whole word, the
    // first line is never taken as an extension, and the last remaining line gets the space form.
    // In the second case "250 starttls" goes, so "250-SIZE 100" becomes "250 SIZE 100".
    const Case cases[] = {
        {"250-mx\r\n250-STARTTLS\r\n250 HELP\r\n", true, "250-mx\r\n250 HELP\r\n"},
        {"250-mx\r\n250-SIZE 100\r\n250 starttls\r\n", true, "250-mx\r\n250 SIZE 100\r\n"},
        {"250-mx\r\n250 STARTTLSX\r\n", false, "250-mx\r\n250 STARTTLSX\r\n"},
        {"250 STARTTLS\r\n", false, "250 STARTTLS\r\n"}, // the first line is the server's name
        {"250-mx\r\n250 STARTTLS\r\n", true, "250 mx\r\n"},
        {"250 mx\r\n", false, "250 mx\r\n"},
        {"250\r\n", false, "250\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(OffersExtension(c.reply, "STARTTLS"), c.offered);
        EXPECT_EQ(WithoutExtension(c.reply, "STARTTLS"), c.without);
    }
}

TEST(SmtpLines, TheRelaysSignInReplacesTheServersAuthAndStartTlsLines) {
    struct Case {
        const char* reply;
        bool plain, login; // what OffersMechanism finds
        const char* offered;
    };
    const Case cases[] = {
        {"250-mx\r\n250-STARTTLS\r\n250-AUTH PLAIN LOGIN XOAUTH2\r\n250 8BITMIME\r\n", true, true,
         "250-mx\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n"},
        {"250-mx\r\n250-AUTH=LOGIN\r\n250-AUTH cram-md5 login\r\n250 SIZE 10\r\n", false, true,
         "250-mx\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 10\r\n"},
        {"250-mx\r\n250 AUTH XOAUTH2\r\n", false, false, "250-mx\r\n250 AUTH PLAIN LOGIN\r\n"},
        {"250-mx\r\n250 STARTTLS\r\n", false, false, "250-mx\r\n250 AUTH PLAIN LOGIN\r\n"},
        {"250 mx\r\n", false, false, "250-mx\r\n250 AUTH PLAIN LOGIN\r\n"},
        {"250-mx\r\n250-AUTHX PLAIN\r\n250 PIPELINING\r\n", false, false,
         "250-mx\r\n250-AUTHX PLAIN\r\n250-PIPELINING\r\n250 AUTH PLAIN LOGIN\r\n"},
        {"250-mx\n250-AUTH PLAINX\n250 AUTH\n", false, false, "250-mx\r\n250 AUTH PLAIN LOGIN\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(OffersMechanism(c.reply, "PLAIN"), c.plain);
        EXPECT_EQ(OffersMechanism(c.reply, "login"), c.login);
        EXPECT_EQ(WithSignInOffered(c.reply), c.offered);
    }
    EXPECT_EQ(FirstLineOnly("250-mx greets you\r\n250 AUTH PLAIN LOGIN\r\n"),
              "250 mx greets you\r\n");
}

TEST(SmtpLines, FirstLinesThatAreNeverPassedOn) {
    struct Case {
        const char* line;
        bool http;        // an HTTP request
        bool bareControl; // a CR, LF or NUL before the line end
    };
    const Case cases[] = {
        {"POST / HTTP/1.1\r\n", true, false},
        {"GET /x\r\n", true, false},
        {"OPTIONS * HTTP/1.0\r\n", true, false},
        {"CONNECT 127.0.0.1:25 HTTP/1.1\r\n", true, false},
        {"PATCH /\r\n", true, false},
        {"HEAD\r\n", false, false}, // a method needs its space
        {"get / http/1.1\r\n", false, false},
        {"EHLO client.test HTTP/1.1\r\n", true, false},
        {"EHLO client.test\r\n", false, false},
        {"EHLO client.test\n", false, false},
        {"EHLO a\rb\r\n", false, true},
        {"EHLO a\r\r\n", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(IsHttpRequestLine(c.line), c.http);
        EXPECT_EQ(HasBareControl(c.line), c.bareControl);
    }
    EXPECT_TRUE(HasBareControl(std::string("EHLO a\0b\r\n", 11)));
}

TEST(SmtpLines, CommandsAndCodes) {
    // The verb comes back in upper case whatever the client typed, while the argument loses its
    // line end and is empty when there is none.
    EXPECT_EQ(CommandVerb("ehlo client.example\r\n"), "EHLO");
    EXPECT_EQ(CommandArgument("ehlo client.example\r\n"), "client.example");
    EXPECT_EQ(CommandVerb("StartTLS\n"), "STARTTLS");
    EXPECT_EQ(CommandArgument("QUIT\r\n"), "");
    EXPECT_EQ(ReplyCode("421 4.7.0 busy\r\n"), 421);
    // Two digits are too few for a code, which gives -1.
    EXPECT_EQ(ReplyCode("42"), -1);
}

} // namespace
