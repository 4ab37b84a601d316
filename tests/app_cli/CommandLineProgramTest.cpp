// The corvex and corvex-reg executables as a user meets them on the command
// line: --help and --version answer and start nothing, a wrong option gets one
// line of usage and status 2, --explain reads the store without changing it and
// shows what auto-selection sees and chooses (in a private network, with real
// look-ups of the machine's addresses and reverse names), every spelling of
// the session's switch opens the session, and a start without a display says
// one line and nothing else.
#include "platform/core/NamedMutex.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/app/support/CorvexProcess.h"
#include "tests/app/support/RunningApp.h"
#include "tests/app/support/SpawnedProgram.h"
#include "tests/app_cli/ProgramRuns.h"
#include "tests/relay/support/Loopback.h"
#include "tests/relay/support/NetworkNamespace.h"
#include "tests/relay/support/PrivateHosts.h"
#include "tests/relay/support/SilentNameServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using apptest::ExpectSessionWithTheRelayOff;
using apptest::FreePort;
using apptest::SanitizerEnv;
using loopback::Eventually;
using namespace std::chrono_literals;
using namespace programruns;

// Printed in lower case because it follows "; " within an error line. The two help rows spell out
// the same option list again behind a capital "Usage:", so a new option has to be added in all
// three texts.
constexpr const char* kSynopsis = "usage: corvex [-config | --config | --explain | --sign-in NAME "
                                  "[--file] [--device] | --help | --version]\n";
// Compared byte for byte with standard output. The store tool's row and the headers expected from
// --explain carry the number 1.1 in literals of their own, so a new version number means changing
// those too.
constexpr const char* kVersion = "Corvex 1.1\nCopyright (C) 2026 Halvane Software\n";
// The tail of each expected report that ends without a usable provider. It holds no line end, so
// the rows append "\n" themselves.
constexpr const char* kTryLater = "a mail program is told to try again later (421 Server "
                                  "temporarily unavailable.  Try again later.)";

// Whether anything at all is in the runtime folder (locks, window sockets).
bool RuntimeFolderUsed() {
    // The overloads taking an error_code do not throw. A folder that does not exist counts as
    // unused; one that exists but cannot be listed counts as used, because is_empty then returns
    // false. CORVEX_RUNTIME_DIR has to be set, as a path cannot be built from a null pointer.
    std::error_code error;
    const fs::path folder = std::getenv("CORVEX_RUNTIME_DIR");
    return fs::exists(folder, error) && !fs::is_empty(folder, error);
}

// No row imports anything first, so a store file found after a run was made by that run. Nothing
// is cleared between rows either: a file left by one row makes the later rows fail too, and the
// first row reported is the one to look at.
TEST(CommandLineProgram, RequestsThatStartNothingAnswerAndTouchNothing) {
    // Joins the complaint and the synopsis into a single line, as in: corvex: unknown option "-x";
    // usage: corvex [...].
    const std::string usage = std::string("; ") + kSynopsis;
    // The rows also fix what wins and how an option is echoed. With --help /x --y the first
    // unknown option is named and the help is not shown. The escape byte in the unprintable option
    // comes back as "?". An option of two dashes and 200 letters is cut to 60 characters, the
    // dashes and 58 letters, followed by three dots.
    const struct {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        int status;
        std::string out; // exact; for the help text its first line
        std::string err; // exact
    } cases[] = {
        {"help",
         CORVEX_EXECUTABLE,
         {"--help"},
         0,
         "Usage: corvex [-config | --config | --explain | --sign-in NAME [--file] [--device] | "
         "--help | --version]\n",
         ""},
        {"version", CORVEX_EXECUTABLE, {"--version"}, 0, kVersion, ""},
        {"version after toolkit options",
         CORVEX_EXECUTABLE,
         {"-platform", "xcb", "-style", "fusion", "--version"},
         0,
         kVersion,
         ""},
        {"help wins over version",
         CORVEX_EXECUTABLE,
         {"--version", "--help"},
         0,
         "Usage: corvex [-config | --config | --explain | --sign-in NAME [--file] [--device] | "
         "--help | --version]\n",
         ""},
        {"an unknown long option",
         CORVEX_EXECUTABLE,
         {"--bogus"},
         2,
         "",
         "corvex: unknown option \"--bogus\"" + usage},
        {"an unknown short option",
         CORVEX_EXECUTABLE,
         {"-x"},
         2,
         "",
         "corvex: unknown option \"-x\"" + usage},
        {"the switch in capitals",
         CORVEX_EXECUTABLE,
         {"/CONFIG"},
         2,
         "",
         "corvex: unknown option \"/CONFIG\"" + usage},
        {"an unknown option after a request",
         CORVEX_EXECUTABLE,
         {"--help", "/x", "--y"},
         2,
         "",
         "corvex: unknown option \"/x\"" + usage},
        {"an option that is not printable",
         CORVEX_EXECUTABLE,
         {"--\x1b[2Jcleared"},
         2,
         "",
         "corvex: unknown option \"--?[2Jcleared\"" + usage},
        {"an option too long to show",
         CORVEX_EXECUTABLE,
         {"--" + std::string(200, 'y')},
         2,
         "",
         "corvex: unknown option \"--" + std::string(58, 'y') + "...\"" + usage},
        {"the store tool's version",
         CORVEX_REG,
         {"--version"},
         0,
         "corvex-reg (Corvex 1.1)\nCopyright (C) 2026 Halvane Software\n",
         ""},
    };
    // Each program runs to its end before anything is checked, so the output compared is complete
    // and the folders are looked at when the process can no longer write to them.
    for (const auto& c : cases) {
        const Ended run = RunToEnd(c.program, c.args, SanitizerEnv());
        EXPECT_EQ(c.status, run.status) << c.name;
        // The capital "Usage: " marks the help rows, whose expected text is just the first line.
        // If the output had no line end, find would give npos, npos + 1 wraps to 0, and the empty
        // string compared would fail the row.
        if (c.out.starts_with("Usage: ")) {
            EXPECT_EQ(c.out, run.out.substr(0, run.out.find('\n') + 1)) << c.name;
            // The rest of the help text is free to change as long as it ends with a full stop and
            // a line end, which shows that it was not cut off.
            EXPECT_TRUE(run.out.ends_with(".\n")) << c.name;
        } else {
            EXPECT_EQ(c.out, run.out) << c.name;
        }
        EXPECT_EQ(c.err, run.err) << c.name;
        EXPECT_FALSE(fs::exists(UserStore())) << c.name << ": the user's store was made";
        EXPECT_FALSE(fs::exists(MachineStore())) << c.name << ": the machine store was made";
        EXPECT_FALSE(RuntimeFolderUsed()) << c.name << ": the runtime folder was used";
    }
}

// The private network's hosts file: Debian's mapping of the host name, and a
// reverse name for the second interface address.
constexpr const char* kHosts = "127.0.0.1 localhost\n"
                               "127.0.1.1 corvex-host\n"
                               "198.51.100.7 pc17.office.example.com\n";

// What --explain says about the private network before the providers.
std::string NetworkPart() {
    return "Corvex 1.1: the provider for a connection made now\n"
           "\n"
           "Settings and your providers: " +
           UserStore() + "\nShared providers: " + MachineStore() +
           "\n"
           "Auto Select: on\n"
           "\n"
           "This machine's addresses (127.0.0.1 and ::1 take no part):\n"
           "  127.0.1.1       reverse name: corvex-host\n"
           "  192.0.2.2       reverse name: none\n"
           "  198.51.100.7    reverse name: pc17.office.example.com\n"
           "Active network connections:\n"
           "  Office VPN\n"
           "  (\"Local Area Network\" and \"AOL Network\" count as active while the service "
           "runs)\n"
           "\n"
           "Providers, in the order Auto Select tries them:\n";
}

// Each row stores a set of providers, runs --explain once and compares the whole report, so the
// order, the reason given for each rule and the final choice are all checked together.
TEST(CommandLineProgram, ExplainShowsEveryRuleInTheOrderTriedAndWhatMatchedInAPrivateNetwork) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    // Type 0 is a rule on a connection's name. Home Wi-Fi is listed among the profiles below but
    // not among the active ones, so this rule is shown and does not match.
    const std::string dialUp =
        "\"AutoSelType\"=dword:00000000\r\n\"DUNConnection\"=\"Home Wi-Fi\"\r\n";
    // Type 1 holds a network block and a domain, and either one is enough to match. An empty part
    // is left out of the report: ("", 32, "far.example") is shown as the domain alone even though
    // a size is stored, and an empty domain leaves just the block.
    auto addressRule = [](const std::string& netblock, unsigned size, const std::string& domain) {
        return "\"AutoSelType\"=dword:00000001\r\n\"Netblock\"=\"" + netblock +
               "\"\r\n\"NetblockSize\"=dword:" + Dword(size) + "\r\n\"Domain\"=\"" + domain +
               "\"\r\n";
    };
    // Orders providers within one store and one kind of rule, not across them. In the first row
    // Lab has 0, Home 1, Office LAN 2 and the shared Office 0, yet the report runs Home, Lab,
    // Office LAN, Office: connection rules come first, then the user's address rules, then the
    // shared ones.
    auto sequence = [](unsigned n) { return "\"Sequence\"=dword:" + Dword(n) + "\r\n"; };
    const struct {
        const char* name;
        std::string providers; // the providers' keys in the export format
        std::string expected;  // the report after the network part
    } cases[] = {
        {"a network block wins over a later domain, after the connection rules",
         ProviderKey(kUserProviders, "Lab", "smtp.lab.example", 25,
                     sequence(0) + addressRule("203.0.113.0", 24, "")) +
             ProviderKey(kUserProviders, "Home", "smtp.home.example", 465,
                         sequence(1) + dialUp + "\"Security\"=dword:00000001\r\n") +
             ProviderKey(kUserProviders, "Office LAN", "mail.office.example", 587,
                         sequence(2) + addressRule("192.0.2.0", 24, "") +
                             "\"Security\"=dword:00000002\r\n") +
             ProviderKey(kSharedProviders, "Office", "mail.example.com", 25,
                         sequence(0) + addressRule("", 32, "office.example.com")),
         "  1. Home (yours): connection \"Home Wi-Fi\"\n"
         "     no match: connection \"Home Wi-Fi\" is not active\n"
         "  2. Lab (yours): network block 203.0.113.0/24\n"
         "     no match: network block 203.0.113.0/24 holds none of this machine's addresses\n"
         "  3. Office LAN (yours): network block 192.0.2.0/24\n"
         "     matches: network block 192.0.2.0/24 matched 192.0.2.2  <- chosen\n"
         "  4. Office (shared): domain office.example.com\n"
         "     matches: domain office.example.com matched pc17.office.example.com, but a "
         "provider before it wins\n"
         "\n"
         "Result: Office LAN (yours), server mail.office.example port 587, security STARTTLS\n"
         "        because network block 192.0.2.0/24 matched 192.0.2.2\n"},
        {"the domain of an address's reverse name",
         ProviderKey(kUserProviders, "Lab", "smtp.lab.example", 25,
                     sequence(0) + addressRule("203.0.113.0", 24, "lab.example.com")) +
             ProviderKey(kSharedProviders, "Office", "mail.example.com", 25,
                         sequence(0) + addressRule("10.0.0.0", 8, "office.example.com")),
         "  1. Lab (yours): network block 203.0.113.0/24 or domain lab.example.com\n"
         "     no match: network block 203.0.113.0/24 holds none of this machine's addresses; "
         "domain lab.example.com holds none of the reverse names of this machine's addresses "
         "(corvex-host, "
         "pc17.office.example.com)\n"
         "  2. Office (shared): network block 10.0.0.0/8 or domain office.example.com\n"
         "     matches: domain office.example.com matched pc17.office.example.com  <- chosen\n"
         "\n"
         "Result: Office (shared), server mail.example.com port 25, security none\n"
         "        because domain office.example.com matched pc17.office.example.com\n"},
        {"a domain in other letter case, two labels before it",
         ProviderKey(kUserProviders, "Example", "mail.example.com", 25,
                     sequence(0) + addressRule("", 32, "Example.COM")) +
             ProviderKey(kSharedProviders, "Far", "smtp.far.example", 25,
                         sequence(0) + addressRule("", 32, "far.example")),
         "  1. Example (yours): domain Example.COM\n"
         "     matches: domain Example.COM matched pc17.office.example.com  <- chosen\n"
         "  2. Far (shared): domain far.example\n"
         "     no match: domain far.example holds none of the reverse names of this machine's "
         "addresses (corvex-host, "
         "pc17.office.example.com)\n"
         "\n"
         "Result: Example (yours), server mail.example.com port 25, security none\n"
         "        because domain Example.COM matched pc17.office.example.com\n"},
        {"an active connection wins over an address rule before it",
         ProviderKey(kUserProviders, "Office LAN", "mail.office.example", 25,
                     sequence(0) + addressRule("192.0.2.0", 24, "")) +
             ProviderKey(kUserProviders, "VPN", "smtp.vpn.example", 587,
                         sequence(1) +
                             "\"AutoSelType\"=dword:00000000\r\n\"DUNConnection\"=\"Office "
                             "VPN\"\r\n") +
             ProviderKey(kSharedProviders, "Far", "smtp.far.example", 25,
                         sequence(0) + addressRule("10.0.0.0", 8, "")),
         "  1. VPN (yours): connection \"Office VPN\"\n"
         "     matches: connection \"Office VPN\"  <- chosen\n"
         "  2. Office LAN (yours): network block 192.0.2.0/24\n"
         "     matches: network block 192.0.2.0/24 matched 192.0.2.2, but a provider before it "
         "wins\n"
         "  3. Far (shared): network block 10.0.0.0/8\n"
         "     no match: network block 10.0.0.0/8 holds none of this machine's addresses\n"
         "\n"
         "Result: VPN (yours), server smtp.vpn.example port 587, security none\n"
         "        because connection \"Office VPN\"\n"},
        {"nothing matches: the remote host's address and an interface that is down",
         ProviderKey(kUserProviders, "Remote", "smtp.remote.example", 25,
                     sequence(0) + addressRule("192.0.2.50", 32, "")) +
             ProviderKey(kUserProviders, "Down", "smtp.down.example", 25,
                         sequence(1) + addressRule("203.0.113.9", 32, "")) +
             ProviderKey(kSharedProviders, "Far", "smtp.far.example", 25,
                         sequence(0) + addressRule("10.0.0.0", 8, "")),
         "  1. Remote (yours): network block 192.0.2.50/32\n"
         "     no match: network block 192.0.2.50/32 holds none of this machine's addresses\n"
         "  2. Down (yours): network block 203.0.113.9/32\n"
         "     no match: network block 203.0.113.9/32 holds none of this machine's addresses\n"
         "  3. Far (shared): network block 10.0.0.0/8\n"
         "     no match: network block 10.0.0.0/8 holds none of this machine's addresses\n"
         "\n"
         "Result: no provider, since no rule matches: " +
             std::string(kTryLater) + "\n"},
    };
    // The profile names are divided by a line feed, and just one of them is active. That gives the
    // report its "Office VPN" line and lets the rows tell a known connection from an active one.
    std::vector<std::string> service = SanitizerEnv();
    service.insert(service.end(), {"CORVEX_NM_LIBRARY=" FAKE_NM_LIBRARY,
                                   "CORVEX_FAKE_NM_PROFILES=Home Wi-Fi\nOffice VPN",
                                   "CORVEX_FAKE_NM_ACTIVE=Office VPN"});
    // Both stores are removed before each import, since a provider left from the row before would
    // appear in this row's numbered list and could even win.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveStore(UserStore());
        RemoveStore(MachineStore());
        Import(Settings("\"Auto Select\"=dword:00000001\r\n") + c.providers);
        // Taken after the import and compared again after the run, so that a difference can come
        // only from what happened while --explain ran.
        const std::string before = Both();
        const Ended explain = RunToEnd(CORVEX_EXECUTABLE, {"--explain"}, service);
        EXPECT_EQ(0, explain.status);
        // The report is compared as a whole and not searched, so an additional line or a changed
        // space fails the row as well.
        EXPECT_EQ(NetworkPart() + c.expected, explain.out);
        EXPECT_EQ("", explain.err);
        EXPECT_EQ(before, Both()) << "the store changed";
    }
}

// The line of --explain's output that starts with start; empty when none does.
std::string LineStarting(const std::string& text, const std::string& start) {
    // rfind with position 0 tests just the start of the line, so the same text further along does
    // not count. The first matching line is returned without its line end.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0)
            return line;
    // Callers use the empty result in two ways: a search in it finds nothing and fails the check,
    // while a comparison with "" shows that a line is absent. This holds as long as start is not
    // empty.
    return {};
}

// Looks for single lines instead of comparing the whole report, so other addresses or lines in it
// do not matter here.
TEST(CommandLineProgram, ExplainListsIpv6AddressesWithTheirReverseNamesAndIpv6Blocks) {
    // kHosts ends with a line end, so the added entry stands on a line of its own. It gives a name
    // to 2001:db8:1::2 but not to the link-local address, which is therefore expected to read
    // "none".
    CORVEX_GO_INSIDE(privatenet::Enter(
        std::string(kHosts) + "2001:db8:1::2 pc17v6.office.example.com\n", "corvex-host", true));
    // Unlike the helper of the same name in the test above, this one writes no domain, so these
    // rules can match by their block alone.
    auto addressRule = [](const std::string& netblock, unsigned size) {
        return "\"AutoSelType\"=dword:00000001\r\n\"Netblock\"=\"" + netblock +
               "\"\r\n\"NetblockSize\"=dword:" + Dword(size) + "\r\n";
    };
    // TooLong is imported with size 0 and then overwritten with 40 by the store tool, so the
    // import has to come first. The 40 is decimal, as the report shows /40. With sequence 0 it is
    // tried before Six, which shows that a rule with an impossible size is passed over and does
    // not stop the search.
    Import(Settings("\"Auto Select\"=dword:00000001\r\n") +
           ProviderKey(kUserProviders, "TooLong", "smtp.long.example", 25,
                       "\"Sequence\"=dword:00000000\r\n" + addressRule("0.0.0.0", 0)) +
           ProviderKey(kUserProviders, "Six", "2001:db8:1::25", 25,
                       "\"Sequence\"=dword:00000001\r\n" + addressRule("2001:db8:1::", 64)));
    // An import refuses a size that long; a value set alone is stored as it is.
    Reg({"add", std::string(kUserProviders) + "\\TooLong", "NetblockSize", "--dword", "40"});
    const Ended explain = RunToEnd(CORVEX_EXECUTABLE, {"--explain"}, SanitizerEnv());
    EXPECT_EQ(0, explain.status);
    EXPECT_NE(std::string::npos,
              explain.out.find("This machine's addresses (127.0.0.1 and ::1 take no part):\n"));
    const struct {
        const char* address;
        const char* name;
    } addresses[] = {
        {"2001:db8:1::2 ", "pc17v6.office.example.com"},
        {"fe80::2%corvex0 ", "none"},
        {"192.0.2.2 ", "none"},
    };
    // An address that is not listed yields an empty line, in which the name is not found, so a
    // missing address and a wrong name both fail here and print the full report.
    for (const auto& a : addresses) {
        const std::string line = LineStarting(explain.out, std::string("  ") + a.address);
        EXPECT_NE(std::string::npos, line.find(std::string("reverse name: ") + a.name))
            << a.address << "\n"
            << explain.out;
    }
    // The heading does mention ::1, but in the middle of its line, so this check concerns the list
    // of addresses alone.
    EXPECT_EQ("", LineStarting(explain.out, "  ::1 "));
    // The size is reported as stored, 40, along with the reason it cannot match: an IPv4 address
    // has just 32 bits.
    EXPECT_NE(std::string::npos,
              explain.out.find("  1. TooLong (yours): network block 0.0.0.0/40 (a size above 32 "
                               "matches nothing)\n     no match: network block 0.0.0.0/40 holds "
                               "none of this machine's addresses\n"))
        << explain.out;
    // A /64 compares the first four groups of the address. They are 2001:db8:1:0 both in the block
    // and in 2001:db8:1::2, so the rule matches.
    EXPECT_NE(std::string::npos,
              explain.out.find("  2. Six (yours): network block 2001:db8:1::/64\n     matches: "
                               "network block 2001:db8:1::/64 matched 2001:db8:1::2  <- chosen\n"))
        << explain.out;
    // The server is itself an IPv6 address, and the words "port 25" keep its last group, also 25,
    // apart from the port.
    EXPECT_NE(std::string::npos, explain.out.find("Result: Six (yours), server 2001:db8:1::25 port "
                                                  "25, security none\n"))
        << explain.out;
}

// With a name server that never answers, --explain says which reverse names
// did not come within the routing's bound and that the domain rule therefore
// counts as not matching, as the relay would route a connection now.
TEST(CommandLineProgram, ExplainSaysWhichNamesTheNameServiceDidNotGiveWithinTheBound) {
    CORVEX_WITH_PRIVATE_NETWORK(kHosts, "corvex-host");
    // Declared in the test's own scope so that it exists until --explain has ended. The two
    // assertions after it stop the test when the silent server is not in place, because the report
    // would then prove nothing about the time limit.
    SilentNameServer server;
    ASSERT_TRUE(server.Bound());
    ASSERT_TRUE(AskTheSilentServer());
    RemoveStore(UserStore());
    RemoveStore(MachineStore());
    // The one name that does arrive, pc17.office.example.com, is not within lan.example. The
    // rule's failure to match thus comes with a name still outstanding, and the report has to say
    // so.
    Import(Settings("\"Auto Select\"=dword:00000001\r\n") +
           ProviderKey(kUserProviders, "Lan", "smtp.lan.example", 25,
                       "\"AutoSelType\"=dword:00000001\r\n\"Domain\"=\"lan.example\"\r\n"));
    const Ended explain = RunToEnd(CORVEX_EXECUTABLE, {"--explain"}, SanitizerEnv());
    EXPECT_EQ(0, explain.status);
    // Each text is looked for separately, so neither the order nor the lines between them are
    // checked. A failure prints the missing text and the full report.
    for (const char* line :
         {"  192.0.2.2       reverse name: no answer within 2 s\n",
          "  198.51.100.7    reverse name: pc17.office.example.com\n",
          "  (a name the name service does not give within 2 s counts as none: a domain rule "
          "does not match it)\n",
          "  1. Lan (yours): domain lan.example\n"
          "     no match: the name service gave no reverse name within 2 s, so the domain "
          "counts as not matching\n"})
        EXPECT_NE(explain.out.find(line), std::string::npos) << line << "\nin:\n" << explain.out;
}

// With auto-selection off the report names one provider and leaves out addresses, connections and
// rules, so this test needs no private network.
TEST(CommandLineProgram, ExplainWithAutoSelectOffShowsTheFixedProviderWhileAnInstanceRuns) {
    // The running instance's lock is held: --explain makes no instance check.
    NamedMutex instance("Corvex_instanceLock");
    // The lock has to be held by this test before the program starts; it stays held through all
    // rows because the object lives until the test ends.
    ASSERT_TRUE(instance.try_lock());
    // Two providers are called Office, the user's on port 587 and the shared one on 25, so the
    // port in the report shows which was taken. Nowhere is stored with port 0, which makes it a
    // name that is found but cannot be used.
    const std::string providers =
        ProviderKey(kUserProviders, "Office", "mail.office.example", 587,
                    "\"Security\"=dword:00000002\r\n") +
        ProviderKey(kSharedProviders, "Office", "shared.example.com", 25) +
        ProviderKey(kSharedProviders, "Shared", "smtp.shared.example", 465,
                    "\"Security\"=dword:00000001\r\n") +
        ProviderKey(kUserProviders, "Nowhere", "smtp.nowhere.example", 0);
    // The first four rows do not store Auto Select at all and the last stores 0, yet all five
    // expect "off": a missing value counts as off. The last row stores no Current Provider, which
    // is reported differently from a name that matches nothing.
    const struct {
        const char* name;
        std::string settings;
        std::string expected; // the line after the header
    } cases[] = {
        {"a user provider hides a shared one of its name", "\"Current Provider\"=\"Office\"\r\n",
         "Current Provider: Office (yours), server mail.office.example port 587, security "
         "STARTTLS\n"},
        {"a shared provider", "\"Current Provider\"=\"Shared\"\r\n",
         "Current Provider: Shared (shared), server smtp.shared.example port 465, security "
         "SSL/TLS\n"},
        {"a name of no stored provider", "\"Current Provider\"=\"Gone\"\r\n",
         "Current Provider: \"Gone\", which names no stored provider: " + std::string(kTryLater) +
             "\n"},
        {"a provider on port 0", "\"Current Provider\"=\"Nowhere\"\r\n",
         "Current Provider: Nowhere (yours), server smtp.nowhere.example port 0, security "
         "none\n  its port is 0, so it is no provider: " +
             std::string(kTryLater) + "\n"},
        {"nothing stored", "\"Auto Select\"=dword:00000000\r\n",
         "Current Provider: none stored: " + std::string(kTryLater) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are kept in the user's store, so removing it drops the Current Provider of the
        // row before; the last row would otherwise still find "Nowhere". The machine store can
        // stay, as each row imports the same shared providers into it.
        RemoveStore(UserStore());
        Import(Settings(c.settings) + providers);
        const std::string before = Both();
        const Ended explain = RunToEnd(CORVEX_EXECUTABLE, {"--explain"}, SanitizerEnv());
        EXPECT_EQ(0, explain.status);
        // The text after the header may span two lines: for port 0 the provider is named first and
        // the reason it cannot be used follows on an indented line.
        EXPECT_EQ("Corvex 1.1: the provider for a connection made now\n\nSettings and your "
                  "providers: " +
                      UserStore() + "\nShared providers: " + MachineStore() +
                      "\nAuto Select: off, so every connection goes to the Current "
                      "Provider\n\n" +
                      c.expected,
                  explain.out);
        EXPECT_EQ("", explain.err);
        EXPECT_EQ(before, Both()) << "the store changed";
    }
}

// A store that cannot be read differs from one that does not exist: the program ends with status 1
// and prints no report, not even its header.
TEST(CommandLineProgram, ExplainNamesAStoreThatCannotBeRead) {
    const std::string garbage = "this is not a store\n";
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the program starts.
    std::ofstream(UserStore()) << garbage;
    const Ended explain = RunToEnd(CORVEX_EXECUTABLE, {"--explain"}, SanitizerEnv());
    EXPECT_EQ(1, explain.status);
    EXPECT_EQ("", explain.out);
    // The store says what is wrong with the file; the last line says what that
    // means for the report.
    const std::size_t last = explain.err.rfind('\n', explain.err.size() - 2) + 1;
    // The search for the last line starts at size - 2 to step over the final line end. For
    // "a\nb\n" it finds the line end at 1, so last is 2 and "b\n" is compared. With a single line,
    // npos + 1 wraps to 0 and the whole text is compared.
    EXPECT_EQ("corvex: the settings store " + UserStore() +
                  " cannot be read: The configuration registry database is corrupt.\n",
              explain.err.substr(last))
        << explain.err;
    // The damaged file has to keep its contents, so that it is neither replaced by an empty store
    // nor repaired. Stream buffer iterators read white space too, which makes the comparison
    // exact.
    std::ifstream in(UserStore());
    EXPECT_EQ(garbage, std::string(std::istreambuf_iterator<char>(in), {}));
}

// The three spellings are in small letters; /CONFIG is refused as an unknown option by the first
// test.
TEST(CommandLineProgram, EverySpellingOfTheSwitchOpensTheSessionWithTheRelayOff) {
    // Chosen and stored once for all spellings, since the helper is given the same port to check
    // against each time.
    const unsigned localPort = FreePort();
    Import(Settings("\"Local Port\"=dword:" + Dword(localPort) + "\r\n"));
    for (const char* spelling : {"/config", "-config", "--config"}) {
        SCOPED_TRACE(spelling);
        // Destroyed at the end of each pass, which kills a session still running before the next
        // spelling is tried.
        SpawnedProgram config(CORVEX_EXECUTABLE, {spelling}, SanitizerEnv());
        // A fatal failure inside a helper leaves just the helper. The macro passes it on and ends
        // the test here.
        ASSERT_NO_FATAL_FAILURE(ExpectSessionWithTheRelayOff(config, localPort));
    }
}

// Covers both ways such a start can go: it keeps running until it is told to stop, or it gives up
// by itself. Either way the text goes to standard error and standard output stays empty.
TEST(CommandLineProgram, AStartWithoutADisplayWritesOneLineAndNothingElse) {
    const struct {
        const char* name;
        bool portBusy;
    } cases[] = {
        {"relaying", false},
        // The program then ends by itself with status 1 (a service manager
        // tries again), after the message naming this test as the holder.
        {"the port is taken", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned localPort = FreePort();
        Import(Settings("\"Local Port\"=dword:" + Dword(localPort) + "\r\n"));
        // Stays -1 when the row does not occupy the port, which is how the end of the loop knows
        // whether there is a socket to close.
        int busy = -1;
        if (c.portBusy) {
            // The socket belongs to the test process, so the program's message has to name this
            // process as the holder. INADDR_ANY takes the port on all IPv4 addresses of the
            // machine, whichever of them the program wants.
            busy = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(localPort));
            address.sin_addr.s_addr = htonl(INADDR_ANY);
            ASSERT_EQ(0, ::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address));
            ASSERT_EQ(0, ::listen(busy, 1));
        }
        // No display of any kind, and no runtime folder for the toolkit: the
        // program picks the offscreen platform itself, as under the user unit.
        SpawnedProgram corvex("/usr/bin/env",
                              {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                               "XDG_RUNTIME_DIR=", CORVEX_EXECUTABLE},
                              SanitizerEnv());
        // Waiting for a line or for the end means that a program which dies silently is noticed at
        // once and does not use up the 30 seconds.
        ASSERT_TRUE(Eventually(
            [&] { return corvex.Errors().find('\n') != std::string::npos || corvex.Ended(); },
            30s));
        std::string expected;
        if (!c.portBusy) {
            EXPECT_FALSE(corvex.Ended()) << corvex.Errors();
            // Checked as soon as the line has appeared: whoever waits for that line may connect
            // straight away, so the port has to be open before it is written.
            EXPECT_TRUE(loopback::PortTaken(static_cast<std::uint16_t>(localPort)))
                << "the line came before the port was open";
            // env replaces itself with the program and keeps its process number, so the signal and
            // the status are the program's own. Status 0 means that it handled the signal; dying
            // from SIGTERM would give 128 + 15 = 143.
            corvex.Signal(SIGTERM);
            ASSERT_TRUE(corvex.Wait(30s)) << corvex.Errors();
            EXPECT_EQ(0, corvex.Status());
            expected = "Corvex 1.1: relaying on port " + std::to_string(localPort) +
                       " (no display; Ctrl+C or SIGTERM ends it)\n";
        } else {
            ASSERT_TRUE(corvex.Wait(30s)) << corvex.Errors();
            EXPECT_EQ(1, corvex.Status());
            // The kernel keeps this name to at most 15 characters and ends it with a line end.
            // Reading it here instead of writing it out keeps the expected text right when the
            // test executable is renamed.
            std::string command = testfiles::Read("/proc/self/comm");
            command.pop_back(); // its line end
            expected = "Corvex: Unable to start the local server.  This could mean that another "
                       "server is already using the selected local port.  Choose a different "
                       "port or shut down that server.\n\nPort " +
                       std::to_string(localPort) + " is in use by " + command + " (process " +
                       std::to_string(::getpid()) + ").\n";
        }
        // Read after the program has ended, so this is all it wrote, and a second line of any kind
        // would fail the comparison.
        EXPECT_EQ(expected, corvex.Errors());
        EXPECT_EQ("", corvex.Output());
        // Closed only now because the port has to stay taken until the program has tried it and
        // ended.
        if (busy >= 0)
            ::close(busy);
    }
}

// The toolkit's options that would make it read an endless file or abort: the
// start ends at once with one line and status 1, and touches no store; a small
// style sheet is taken. A copy of the program away from its build tree, where
// no socket library is, says which file it misses.
TEST(CommandLineProgram, StartsThatCannotGoWellEndWithOneLineAndStatusOne) {
    // Nothing ever opens the FIFO for writing, so an ordinary open for reading would block. The
    // program has to refuse it without waiting for data.
    const std::string fifo = testenv::PathIn("endless.qss");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const std::string large = testenv::PathIn("large.qss");
    // One byte more than 1 MiB, 1048577 in all, so the row tests the limit itself and not just a
    // very large file.
    std::ofstream(large) << std::string(1024 * 1024 + 1, ' ');
    const std::string moved = testenv::PathIn("moved/corvex");
    // copy_file does not create folders, so the parent has to exist first. The copy keeps the
    // permissions of the original and can therefore be run.
    fs::create_directories(fs::path(moved).parent_path());
    fs::copy_file(CORVEX_EXECUTABLE, moved);
    // Builds the expected line from the same string resource the program uses, so a new wording
    // needs no change here while the path is still checked.
    const auto refused = [](const std::string& path) {
        return FormatResourceString(IDS_STYLE_SHEET_REFUSED, path) + "\n";
    };
    // The style sheet rows vary the spelling as well as the file: a separate argument, one joined
    // with "=", and two dashes. In the terminal row the string is split because the 2 would
    // otherwise be read as part of the hex escape; the two bytes are expected back as the visible
    // text \xC2\x9B.
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        std::vector<std::string> env; // added to the sanitizers' variables
        std::string err;              // exact
    } cases[] = {
        {"an endless device",
         CORVEX_EXECUTABLE,
         {"-stylesheet", "/dev/zero"},
         {},
         refused("/dev/zero")},
        {"a FIFO, joined", CORVEX_EXECUTABLE, {"-stylesheet=" + fifo}, {}, refused(fifo)},
        {"more than 1 MiB, two dashes",
         CORVEX_EXECUTABLE,
         {"--stylesheet", large},
         {},
         refused(large)},
        {"a folder", CORVEX_EXECUTABLE, {"-stylesheet", "/"}, {}, refused("/")},
        {"no such file",
         CORVEX_EXECUTABLE,
         {"-stylesheet", "/nonexistent.qss"},
         {},
         refused("/nonexistent.qss")},
        {"a name that steers the terminal",
         CORVEX_EXECUTABLE,
         {"-stylesheet", "/x\xC2\x9B"
                         "2J"},
         {},
         FormatResourceString(IDS_STYLE_SHEET_REFUSED, "/x\\xC2\\x9B2J") + "\n"},
        {"no such platform",
         CORVEX_EXECUTABLE,
         {"-platform", "nonexistent"},
         {},
         FormatResourceString(IDS_PLATFORM_FAILED, "nonexistent") + "\n"},
        {"no such platform in the environment",
         CORVEX_EXECUTABLE,
         {},
         {"QT_QPA_PLATFORM=none"},
         FormatResourceString(IDS_PLATFORM_FAILED, "none") + "\n"},
        {"a moved copy without its socket library",
         moved,
         {},
         {},
         "Corvex: " +
             FormatResourceString(IDS_SOCKET_LIBRARY_MISSING, CORVEX_INSTALLED_SOCKET_LIBRARY) +
             "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> env = SanitizerEnv();
        env.insert(env.end(), c.env.begin(), c.env.end());
        env.push_back("CORVEX_SOCKET_LIBRARY=");
        const Ended run = RunToEnd(c.program, c.args, env);
        // Status 1 sets these refusals apart from an unknown option, which ends with 2.
        EXPECT_EQ(1, run.status);
        EXPECT_EQ(c.err, run.err);
        EXPECT_EQ("", run.out);
        // Has to stay ahead of the import further down, which creates the user's store itself.
        EXPECT_FALSE(fs::exists(UserStore())) << "the user's store was made";
    }

    // A small style sheet of a regular file is the toolkit's to read.
    const std::string small = testenv::PathIn("small.qss");
    std::ofstream(small) << "QWidget { color: black; }\n";
    const unsigned localPort = FreePort();
    Import(Settings("\"Local Port\"=dword:" + Dword(localPort) + "\r\n"));
    SpawnedProgram corvex(CORVEX_EXECUTABLE, {"-stylesheet", small}, SanitizerEnv());
    // The open port is the sign of a successful start. The wait also stops when the program ends
    // early, so the check after it tells the two outcomes apart.
    ASSERT_TRUE(Eventually(
        [&] { return loopback::PortTaken(std::uint16_t(localPort)) || corvex.Ended(); }, 30s));
    EXPECT_FALSE(corvex.Ended()) << corvex.Errors();
    corvex.Signal(SIGTERM);
    ASSERT_TRUE(corvex.Wait(30s)) << corvex.Errors();
    // A normal end after SIGTERM shows that the program was fully running with the style sheet and
    // could shut down in order.
    EXPECT_EQ(0, corvex.Status()) << corvex.Errors();
}

} // namespace
