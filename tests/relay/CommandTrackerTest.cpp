// The tracker of a connection the relay set up itself, fed as the two pumps feed
// it: a dialogue of the mail program's and the server's bytes, each cut into
// chunks at every offset, must give the server and the mail program the same
// bytes in the same order as when every piece comes whole.
#include "relay/CommandTracker.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kNotAvailable = "454 4.7.0 TLS not available\r\n";

// One piece of the dialogue: what a side sends at that point.
struct Said {
    bool byClient; // the mail program's bytes; false: the server's
    std::string bytes;
};

Said Client(std::string bytes) {
    return {true, std::move(bytes)};
}
Said Server(std::string bytes) {
    return {false, std::move(bytes)};
}

struct DialogueCase {
    const char* name;
    bool signsIn;
    int owed; // replies the server owes at the start
    std::vector<Said> dialogue;
    std::string toServer; // all the server gets
    std::string toClient; // all the mail program gets, in order
    bool standsAside = false;
};

std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

const std::string kLongLine = "NOOP " + Repeat('x', 5000) + "\r\n";
const std::string kBigEhloReply = "250-mail.test\r\n250-STARTTLS\r\n" + [] {
    std::string lines;
    while (lines.size() <= CommandTracker::kEhloReplyLimit)
        lines += "250-X-FILLER " + Repeat('f', 100) + "\r\n";
    return lines;
}() + "250 8BITMIME\r\n";

const DialogueCase kDialogues[] = {
    {"EhloReplyLosesStartTlsAsItsLastLine",
     false,
     0,
     {Client("EHLO client.test\r\n"), Server("250-mail.test\r\n250-8BITMIME\r\n250 STARTTLS\r\n")},
     "EHLO client.test\r\n",
     "250-mail.test\r\n250 8BITMIME\r\n"},
    {"EhloReplyLosesStartTlsBetweenLines",
     false,
     0,
     {Client("ehlo client.test\r\n"), Server("250-mail.test\r\n250-STARTTLS\r\n250 SIZE 100\r\n")},
     "ehlo client.test\r\n",
     "250-mail.test\r\n250 SIZE 100\r\n"},
    {"SignedInEhloReplyOffersTheRelaysLogin",
     true,
     0,
     {Client("EHLO client.test\r\n"),
      Server("250-mail.test\r\n250-AUTH CRAM-MD5\r\n250-STARTTLS\r\n250 SIZE 100\r\n")},
     "EHLO client.test\r\n",
     "250-mail.test\r\n250-AUTH PLAIN LOGIN\r\n250 SIZE 100\r\n"},
    {"HeloAndRefusedEhloRepliesPassUnedited",
     true,
     0,
     {Client("HELO client.test\r\n"), Server("250 mail.test\r\n"), Client("EHLO x\r\n"),
      Server("502-no\r\n502 STARTTLS\r\n")},
     "HELO client.test\r\nEHLO x\r\n",
     "250 mail.test\r\n502-no\r\n502 STARTTLS\r\n"},
    {"TooLongEhloReplyPassesUnedited",
     false,
     0,
     {Client("EHLO client.test\r\n"), Server(kBigEhloReply)},
     "EHLO client.test\r\n",
     kBigEhloReply},
    {"StartTlsAloneIsAnsweredAtOnce",
     false,
     0,
     {Client("STARTTLS\r\n"), Client("starttls \t \r\n"), Client("StartTls\n"), Client("NOOP\r\n"),
      Server("250 ok\r\n")},
     "NOOP\r\n",
     std::string(kNotAvailable) + kNotAvailable + kNotAvailable + "250 ok\r\n"},
    {"StartTlsWithAnArgumentGoesOn",
     false,
     0,
     {Client("STARTTLS now\r\nSTARTTLSX\r\n"), Server("501 a\r\n500 b\r\n")},
     "STARTTLS now\r\nSTARTTLSX\r\n",
     "501 a\r\n500 b\r\n"},
    {"PipelinedStartTlsFollowsTheReplyBeforeIt",
     false,
     0,
     {Client("RSET\r\nSTARTTLS\r\n"), Server("250 2.0.0 Reset\r\n")},
     "RSET\r\n",
     std::string("250 2.0.0 Reset\r\n") + kNotAvailable},
    {"PipelinedGroupKeepsItsOrder",
     false,
     0,
     {Client("RSET\r\nSTARTTLS\r\nHELP\r\nSTARTTLS\r\nSTARTTLS\r\nNOOP\r\n"),
      Server("250 reset\r\n214-first\r\n214 last\r\n250 noop\r\n")},
     "RSET\r\nHELP\r\nNOOP\r\n",
     std::string("250 reset\r\n") + kNotAvailable + "214-first\r\n214 last\r\n" + kNotAvailable +
         kNotAvailable + "250 noop\r\n"},
    {"GreetingOwedComesBeforeTheAnswer",
     false,
     1,
     {Client("STARTTLS\r\n"), Server("220-mail.test\r\n220 ready\r\n")},
     "",
     std::string("220-mail.test\r\n220 ready\r\n") + kNotAvailable},
    {"BodyPassesByteForByteAndItsEndIsACommand",
     false,
     0,
     {Client("DATA\r\n"), Server("354 go ahead\r\n"),
      Client("STARTTLS\r\nEHLO x\r\n\r\n..\r\n.x\r\nline\n.\nend\r\n.\r\nSTARTTLS\r\n"),
      Server("250 queued\r\n"), Client("STARTTLS\r\n")},
     "DATA\r\nSTARTTLS\r\nEHLO x\r\n\r\n..\r\n.x\r\nline\n.\nend\r\n.\r\n",
     std::string("354 go ahead\r\n250 queued\r\n") + kNotAvailable + kNotAvailable},
    {"EmptyBody",
     false,
     0,
     {Client("DATA\r\n"), Server("354 go\r\n"), Client(".\r\nSTARTTLS\r\n"), Server("250 ok\r\n")},
     "DATA\r\n.\r\n",
     std::string("354 go\r\n250 ok\r\n") + kNotAvailable},
    {"BodyEndsBehindABareCarriageReturn",
     false,
     0,
     {Client("DATA\r\n"), Server("354 go\r\n"), Client("a\r\r\n.\r\nSTARTTLS\r\n"),
      Server("250 ok\r\n")},
     "DATA\r\na\r\r\n.\r\n",
     std::string("354 go\r\n250 ok\r\n") + kNotAvailable},
    {"RefusedDataLeavesCommands",
     false,
     0,
     {Client("DATA\r\n"), Server("554 5.5.1 No valid recipients\r\n"), Client("STARTTLS\r\n")},
     "DATA\r\n",
     std::string("554 5.5.1 No valid recipients\r\n") + kNotAvailable},
    {"BdatChunksAreNotRead",
     false,
     0,
     {Client("BDAT 16\r\nSTARTTLS\r\nEHLO x"), Client("BDAT 10 LAST\r\nSTARTTLS\r\nSTARTTLS\r\n"),
      Server("250 a\r\n250 b\r\n")},
     "BDAT 16\r\nSTARTTLS\r\nEHLO xBDAT 10 LAST\r\nSTARTTLS\r\n",
     std::string("250 a\r\n250 b\r\n") + kNotAvailable},
    {"UnaskedReplyPasses",
     false,
     0,
     {Server("421 4.4.2 Idle too long\r\n"), Client("STARTTLS\r\n")},
     "",
     std::string("421 4.4.2 Idle too long\r\n") + kNotAvailable},
    {"PartialLineLeftAtTheEndGoesOn", false, 0, {Client("STARTT")}, "STARTT", ""},
    {"TooLongCommandLineStandsAside",
     false,
     0,
     {Client("RSET\r\nSTARTTLS\r\n" + kLongLine + "STARTTLS\r\n"), Server("250 reset\r\n"),
      Server("500 too long\r\n250-mail.test\r\n250 STARTTLS\r\n"), Client("EHLO x\r\n")},
     "RSET\r\n" + kLongLine + "STARTTLS\r\nEHLO x\r\n",
     std::string("250 reset\r\n") + kNotAvailable +
         "500 too long\r\n250-mail.test\r\n250 STARTTLS\r\n",
     true},
    {"BytesBehindDataBeforeItsReplyStandAside",
     false,
     0,
     {Client("DATA\r\nSTARTTLS\r\n"), Server("354 go\r\n")},
     "DATA\r\nSTARTTLS\r\n",
     "354 go\r\n",
     true},
    {"ReplyWithoutACodeStandsAside",
     false,
     0,
     {Client("RSET\r\nSTARTTLS\r\nEHLO x\r\n"), Server("oops\r\n250-mail.test\r\n250 STARTTLS\r\n"),
      Client("STARTTLS\r\n")},
     "RSET\r\nEHLO x\r\nSTARTTLS\r\n",
     std::string("oops\r\n") + kNotAvailable + "250-mail.test\r\n250 STARTTLS\r\n",
     true},
    {"BdatWithoutASizeStandsAside",
     false,
     0,
     {Client("BDAT LAST\r\nSTARTTLS\r\n")},
     "BDAT LAST\r\nSTARTTLS\r\n",
     "",
     true},
};

void PrintTo(const DialogueCase& c, std::ostream* out) {
    *out << c.name;
}

struct Outcome {
    std::string toServer;
    std::string toClient;
    bool standsAside = false;
};

// Feeds the dialogue, each piece cut by cut (the chunks of its bytes), as the
// pumps would: the client side's pieces and the server side's output in the
// order they come, then the ends of both streams.
Outcome Feed(const DialogueCase& c,
             const std::function<std::vector<std::string>(std::size_t, const std::string&)>& cut) {
    CommandTracker tracker(c.signsIn, c.owed);
    Outcome outcome;
    for (std::size_t i = 0; i < c.dialogue.size(); ++i) {
        for (const std::string& chunk : cut(i, c.dialogue[i].bytes)) {
            if (c.dialogue[i].byClient) {
                std::vector<CommandTracker::Piece> pieces;
                tracker.FromClient(chunk.data(), chunk.size(), pieces);
                for (const CommandTracker::Piece& piece : pieces)
                    (piece.toClient ? outcome.toClient : outcome.toServer) += piece.bytes;
            } else {
                outcome.toClient += tracker.FromServer(chunk.data(), chunk.size());
            }
        }
    }
    outcome.toServer += tracker.ClientEnded();
    outcome.toClient += tracker.ServerEnded();
    outcome.standsAside = tracker.StandsAside();
    return outcome;
}

void ExpectOutcome(const DialogueCase& c, const Outcome& got, const std::string& how) {
    EXPECT_TRUE(got.toServer == c.toServer) << how << ": the server got\n" << got.toServer;
    EXPECT_TRUE(got.toClient == c.toClient) << how << ": the mail program got\n" << got.toClient;
    EXPECT_EQ(got.standsAside, c.standsAside) << how;
}

class TrackedDialogue : public testing::TestWithParam<DialogueCase> {};

TEST_P(TrackedDialogue, GivesTheSameBytesHoweverTheStreamsAreCut) {
    const DialogueCase& c = GetParam();
    ExpectOutcome(c,
                  Feed(c, [](std::size_t,
                             const std::string& bytes) { return std::vector<std::string>{bytes}; }),
                  "whole");
    if (HasFailure())
        return;
    ExpectOutcome(c,
                  Feed(c,
                       [](std::size_t, const std::string& bytes) {
                           std::vector<std::string> chunks;
                           for (char b : bytes)
                               chunks.emplace_back(1, b);
                           return chunks;
                       }),
                  "a byte at a time");
    // Each piece cut in two at every offset (the large ones at every 97th).
    for (std::size_t piece = 0; piece < c.dialogue.size() && !HasFailure(); ++piece) {
        const std::size_t size = c.dialogue[piece].bytes.size();
        const std::size_t step = size > 8192 ? 97 : 1;
        for (std::size_t offset = 1; offset < size && !HasFailure(); offset += step) {
            ExpectOutcome(c,
                          Feed(c,
                               [&](std::size_t i, const std::string& bytes) {
                                   if (i != piece)
                                       return std::vector<std::string>{bytes};
                                   return std::vector<std::string>{bytes.substr(0, offset),
                                                                   bytes.substr(offset)};
                               }),
                          "piece " + std::to_string(piece) + " cut at " + std::to_string(offset));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogues, TrackedDialogue, testing::ValuesIn(kDialogues),
                         [](const auto& row) { return std::string(row.param.name); });

// What the server gets from one chunk of the mail program's, before the rest of
// its line has come.
std::string SentOn(CommandTracker& tracker, const std::string& chunk) {
    std::vector<CommandTracker::Piece> pieces;
    tracker.FromClient(chunk.data(), chunk.size(), pieces);
    std::string sent;
    for (const CommandTracker::Piece& piece : pieces) {
        EXPECT_FALSE(piece.toClient) << chunk;
        sent += piece.bytes;
    }
    return sent;
}

TEST(TrackedCommandLine, LeavesWithItsChunkUnlessItMayStillBecomeStartTls) {
    CommandTracker tracker(false, 0);
    EXPECT_EQ(SentOn(tracker, "MAIL FROM:<a@exa"), "MAIL FROM:<a@exa");
    EXPECT_EQ(SentOn(tracker, "mple.com>\r\nSTART"), "mple.com>\r\n");
    EXPECT_EQ(SentOn(tracker, "TLS   "), "");
    // A blank run longer than a STARTTLS line is held for makes it a command.
    EXPECT_EQ(SentOn(tracker, Repeat(' ', CommandTracker::kHoldLimit)),
              "STARTTLS   " + Repeat(' ', CommandTracker::kHoldLimit));
    EXPECT_EQ(SentOn(tracker, "\r\nSTA"), "\r\n");
    EXPECT_EQ(SentOn(tracker, "Y"), "STAY");
}

} // namespace
