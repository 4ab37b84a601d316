// The help viewer: which document and anchor reach the opener for each help
// command, and what the user is told when the document or the browser is missing.
#include "platform/shell/HelpViewer.h"

#include "tests/shell/OpenerRecorder.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/TestEnvironment.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>

using Arguments = std::vector<std::string>;

namespace {

// Where the page the opener was given forwards to. The page is the one
// argument, a file address without a fragment (which openers drop); what it
// forwards to is its refresh target, which its link repeats.
std::string ForwardedTo(const std::optional<Arguments>& arguments) {
    if (!arguments || arguments->size() != 1)
        return "not one argument";
    const std::string& page = arguments->front();
    if (page.rfind("file://", 0) != 0 || page.find('#') != std::string::npos)
        return "not a file address without a fragment: " + page;
    std::ifstream in(page.substr(7));
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string refresh = "content=\"0; url=";
    const std::size_t at = text.find(refresh);
    if (at == std::string::npos)
        return "no refresh in: " + text;
    const std::size_t begin = at + refresh.size();
    const std::string target = text.substr(begin, text.find('"', begin) - begin);
    if (text.find("<a href=\"" + target + "\">") == std::string::npos)
        return "no link to " + target + " in: " + text;
    return target;
}

} // namespace

// Only a final ".hlp", in either letter case, is replaced; any other ending is kept and gets
// ".html" appended. The last case holds both traps: ".hlp" inside a folder name stays, and ".hlpx"
// becomes ".hlpx.html".
TEST(HelpViewer, DocumentIsTheHelpPathWithHtml) {
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/corvex/bin/corvex.hlp", "/opt/corvex/bin/corvex.html"},
        {"/opt/corvex/bin/corvex.HLP", "/opt/corvex/bin/corvex.html"},
        {"/opt/corvex/bin/corvex", "/opt/corvex/bin/corvex.html"},
        {"/opt/corvex.hlp/bin/corvex.hlpx", "/opt/corvex.hlp/bin/corvex.hlpx.html"},
    };
    for (const auto& [help, document] : cases) {
        EXPECT_EQ(HelpDocumentPath(help), document) << help;
    }
}

// Gives each test an existing HTML document and the help path that leads to it, while boxes
// collects the messages shown.
class HelpViewerOpen : public testing::Test {
protected:
    void SetUp() override {
        // A folder name with a space and a non-ASCII letter, as users' folders have.
        const std::string document = testenv::PathIn("my apps/Corvex\xc3\xa9/corvex.html");
        // The temporary stream closes at the end of the statement, so the document is complete on
        // disk before a test asks for it.
        std::ofstream(document) << "<html><body id=\"contents\"></body></html>\n";
        // Cuts the five characters of ".html". No file exists under the ".HLP" name, so the tests
        // pass only if the HTML document is the one looked for.
        helpFile = document.substr(0, document.size() - 5) + ".HLP";
        // The space becomes %20 and the two UTF-8 bytes C3 A9 become %C3%A9. The root goes in
        // unescaped, so it must hold no character that needs escaping.
        base = "file://" + testenv::Root() + "/my%20apps/Corvex%C3%A9/corvex.html";
    }

    std::string helpFile;
    std::string base; // the document's address
    MessageBoxAnswerer boxes;
};

TEST_F(HelpViewerOpen, OpensTheDocumentAtTheCommandsAnchor) {
    struct Case {
        UINT command;
        std::uintptr_t data;
        std::string anchor;
    };
    const Case cases[] = {
        {HELP_FINDER, 0, "#contents"},
        {HELP_CONTENTS, 0, "#introduction"},
        {HELP_CONTEXT, 0x20066, "#ctx-131174"},
        {HELP_CONTEXT, 0x20081, "#ctx-131201"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        OpenerRecorder recorder;
        EXPECT_TRUE(ShowHelp(nullptr, helpFile, c.command, c.data));
        EXPECT_EQ(ForwardedTo(recorder.Arguments()), base + c.anchor);
    }
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(HelpViewerOpen, QuitAndUnknownCommandsStartNothing) {
    OpenerRecorder recorder;
    EXPECT_TRUE(ShowHelp(nullptr, helpFile, HELP_QUIT, 0));
    EXPECT_FALSE(ShowHelp(nullptr, helpFile, 0x0099, 0));
    // Checked after both calls, so it covers the accepted quit and the rejected command alike.
    EXPECT_FALSE(recorder.Arguments().has_value());
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(HelpViewerOpen, MissingDocumentIsReportedAndNothingStarts) {
    OpenerRecorder recorder;
    const std::string missing = testenv::PathIn("elsewhere") + "/corvex.hlp";
    EXPECT_FALSE(ShowHelp(nullptr, missing, HELP_CONTEXT, 131174));
    EXPECT_FALSE(recorder.Arguments().has_value());
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Help");
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Cannot find the help file " + testenv::Root() + "/elsewhere/corvex.html.");
}

// A build tree keeps the document beside the executable; an installed tree
// keeps it in the data folder beside bin/. The one beside the executable wins.
TEST(HelpViewerFind, DocumentBesideTheExecutableElseInTheInstalledDataFolder) {
    const std::string beside = testenv::PathIn("tree/bin/corvex.html"); // makes tree/bin
    const std::string helpFile = testenv::Root() + "/tree/bin/corvex.hlp";
    const std::string installed =
        (std::filesystem::path(beside).parent_path() / kInstalledHelpFolder / "corvex.html")
            .lexically_normal();
    ASSERT_EQ(installed.find(".."), std::string::npos) << installed;
    ASSERT_NE(installed, beside);

    EXPECT_EQ(FindHelpDocument(helpFile), beside) << "neither exists";

    std::filesystem::create_directories(std::filesystem::path(installed).parent_path());
    std::ofstream(installed) << "<html><body id=\"contents\"></body></html>\n";
    EXPECT_EQ(FindHelpDocument(helpFile), installed);
    {
        MessageBoxAnswerer boxes;
        OpenerRecorder recorder;
        EXPECT_TRUE(ShowHelp(nullptr, helpFile, HELP_FINDER, 0));
        EXPECT_EQ(ForwardedTo(recorder.Arguments()), "file://" + installed + "#contents");
        EXPECT_EQ(boxes.Count(), 0u);
    }

    std::ofstream(beside) << "<html><body id=\"contents\"></body></html>\n";
    EXPECT_EQ(FindHelpDocument(helpFile), beside);

    // A folder of that name is no document.
    std::filesystem::remove(beside);
    std::filesystem::create_directory(beside);
    EXPECT_EQ(FindHelpDocument(helpFile), installed);
}

TEST_F(HelpViewerOpen, BrowserThatCannotStartIsReported) {
    // The document exists here, so the failure can come only from starting the opener.
    setenv("CORVEX_OPEN", testenv::PathIn("no/such/opener").c_str(), 1);
    EXPECT_FALSE(ShowHelp(nullptr, helpFile, HELP_FINDER, 0));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Unable to start a browser for the help file " + HelpDocumentPath(helpFile) + ".");
}
