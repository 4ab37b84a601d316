// The string table: every text by its number, byte for byte, and nothing for a
// number the table does not hold.
#include "res/StringTable.h"
#include "res/StringIds.h"

#include <gtest/gtest.h>

#include <string>

// The table is checked by plain numbers and not by the names from StringIds.h, so renumbering a
// name there cannot slip through unnoticed.
TEST(StringTableTest, EveryTextIsExact) {
    struct Case {
        UINT id;
        const char* text;
    };
    // Neighbouring literals are joined without a separator, so the spaces at the end of a piece
    // belong to the text. The numbers skipped between 101 and 138 are the ones the test for
    // unknown numbers asks for.
    const Case cases[] = {
        {101, "&About Corvex..."},
        {103, "Windows sockets initialization failed."},
        {104, "This will bring down mail routing services.  If mail clients are configured to use "
              "this, they will not be able to send mail.\n\nAre you sure you want to exit?"},
        {106, "You already have a provider with that name.  Either remove the other one or use a "
              "different name."},
        {107, "1.1"},
        {109, "Are you sure you want to remove this provider's information permanently?"},
        {111, "Corvex - local mail relay"},
        {112,
         "That is not a valid domain name.  This should be the domain or subdomain used for dialup "
         "accounts at this provider.\n\nExamples: 'example.com' or 'subdomain.example.com'."},
        {113, "That is not a valid network block.  Enter an IP network in dotted-decimal form.  "
              "This should be the network block used for dialup accounts at this "
              "provider.\n\nExamples: 10.0.0.0 or 192.168.1.0"},
        {114, "Please enter a provider name."},
        {115, "That is not a valid hostname.  This should be the server your provider gives you to "
              "send outgoing mail via SMTP.\n\nExamples: 'mail.example.com' or 'example.com'."},
        {117, "Unable to connect to remote location.  The configured mail server might be down, or "
              "the configuration could be incorrect."},
        {118, "Unable to start a worker thread.  No idea what caused this.  If this continues, "
              "please report this as a bug."},
        {119, "Unable to start the local server.  This could mean that another server is already "
              "using the selected local port.  Choose a different port or shut down that server."},
        {120, "Network error occurred.  Local server has shut down."},
        {121, "Shutdown is still in progress.  Please wait until that has completed."},
        {122, "No provider has been selected.  Please select one before attempting to use mail "
              "redirection."},
        {123, "551 Connection from non-local address rejected.  Do not retry."},
        {124, "Unable to redirect mail, as the current provider configuration is configured so "
              "Corvex would be connecting to itself.  Please correct this configuration."},
        {125, "421 Server temporarily unavailable.  Try again later."},
        {126, "Corvex Setup"},
        {128, "This application is already running!"},
        {130, "corvex@halvane.example"},
        {131, "Unable to launch browser"},
        {133, "https://halvane.example/corvex"},
        {137, "Corvex is already being configured in another window.  Please finish that "
              "configuration first before attempting a different configuration session."},
        {138, "Too many connections are open at once.  New connections have to wait until some "
              "of the open ones have ended."},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run lists every wrong text with its
    // number.
    for (const Case& c : cases)
        EXPECT_EQ(LoadResourceString(c.id), c.text) << "string " << c.id;
}

// A break kept as a backslash and the letter n would be shown to the user as those two characters.
// The first check wants two real line breaks in place, the second rules out any backslash left in
// the text.
TEST(StringTableTest, MessageBreaksAreRealLineBreaks) {
    const std::string exit = LoadResourceString(IDS_CONFIRM_EXIT);
    EXPECT_NE(exit.find("send mail.\n\nAre you sure"), std::string::npos);
    EXPECT_EQ(exit.find('\\'), std::string::npos);
}

TEST(StringTableTest, UnknownNumberGivesEmptyText) {
    for (UINT id : {0u, 100u, 102u, 105u, 108u, 110u, 116u, 127u, 129u, 132u, 134u, 135u, 136u,
                    169u, 999u, 0xFFFFFFFFu})
        EXPECT_EQ(LoadResourceString(id), "") << id;
}

TEST(StringTableTest, TheReasonsForAnInsecureServerNameTheServer) {
    // The loop relies on the reasons having consecutive numbers from the first name to the last. A
    // reason numbered outside these two ends is not checked here.
    for (UINT id = IDS_SECURE_NOT_OFFERED; id <= IDS_SECURE_UNKNOWN_KIND; ++id) {
        const std::string text = FormatResourceString(id, "mail.example.com");
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the common opening of the sentence.
        EXPECT_EQ(text.rfind("The provider's server could not be reached securely: ", 0), 0u) << id;
        EXPECT_NE(text.find("mail.example.com"), std::string::npos) << id;
        // A %1 still present would mean that the place for the server's name was not filled in, or
        // only the first of several was.
        EXPECT_EQ(text.find("%1"), std::string::npos) << id;
        EXPECT_EQ(text.back(), '.') << id;
    }
    // One reason is compared in full, to pin where the name lands: directly before the closing
    // full stop.
    EXPECT_EQ(FormatResourceString(IDS_SECURE_HOST_MISMATCH, "mail.example.com"),
              "The provider's server could not be reached securely: the certificate is not "
              "valid for mail.example.com.");
    EXPECT_EQ(FormatResourceString(IDS_CONNECT_FAILED, "x"), LoadResourceString(IDS_CONNECT_FAILED))
        << "a text without a place for a name stays as it is";
}
