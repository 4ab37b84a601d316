// The Run key of HKEY_CURRENT_USER as desktop entries in the autostart folder.
#include "platform/store/AutostartKey.h"
#include "platform/core/Locations.h"
#include "platform/store/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Only under HKEY_CURRENT_USER does this path stand for the autostart folder; the last test opens
// it under HKEY_LOCAL_MACHINE too and gets ordinary key behaviour.
const char kRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A file that cannot be opened gives an empty string, so a missing entry shows up as a failed text
// comparison.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own open handle to the Run key. Write and Read go through the registry calls,
// while Entry looks at the file behind them, so a test can check both sides of one value.
struct RunKey : testing::Test {
    void SetUp() override {
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kRunKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(key); }

    LSTATUS Write(const std::string& name, const std::string& program) {
        // The size counts the terminating NUL, which Read expects to get back as the last byte.
        return RegSetValueEx(key, name, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                             static_cast<DWORD>(program.size() + 1));
    }
    // The text read back through a 1024-byte buffer, or "<status>" on failure.
    std::string Read(const std::string& name) {
        char buffer[1024];
        // Goes in as the buffer's capacity and comes back as the number of bytes stored, NUL
        // included.
        DWORD type = 0, size = sizeof buffer;
        const LSTATUS status =
            RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(buffer), &size);
        if (status != ERROR_SUCCESS)
            return "<" + std::to_string(status) + ">";
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(buffer[size - 1], '\0');
        return std::string(buffer, size - 1);
    }
    std::string Entry(const std::string& file) {
        return ReadWhole(locations::AutostartDir() + "/" + file);
    }

    HKEY key = nullptr;
};

TEST_F(RunKey, AValueIsADesktopEntryThatQuotesTheProgram) {
    ASSERT_EQ(Write("Corvex", "/opt/My Apps/corvex \"beta\" $HOME 100% \\x"), ERROR_SUCCESS);
    EXPECT_EQ(Entry("Corvex.desktop"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Corvex\n"
              "Comment=Starts Corvex at login\n"
              "Icon=corvex \"beta\" $HOME 100% \\\\x\n"
              "TryExec=/opt/My Apps/corvex \"beta\" $HOME 100% \\\\x\n"
              "Exec=\"/opt/My Apps/corvex \\\\\"beta\\\\\" \\\\$HOME 100%% \\\\\\\\x\"\n"
              "X-Corvex-Run=true\n");
}

// The desktop shows an entry with its icon and comment; the icon is the one
// installed under the program's file name.
TEST_F(RunKey, EntryNamesTheProgramsIconAndSaysWhatItStarts) {
    const struct {
        std::string program;
        std::string icon; // the Icon line, empty for none
    } cases[] = {
        {"/usr/bin/corvex", "Icon=corvex\n"},
        {"/home/ann/My Apps/corvex-1.1", "Icon=corvex-1.1\n"},
        {"corvex", "Icon=corvex\n"},
        {"/usr/bin/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_EQ(Write("Corvex", c.program), ERROR_SUCCESS);
        const std::string text = Entry("Corvex.desktop");
        EXPECT_NE(text.find("\nComment=Starts Corvex at login\n"), std::string::npos) << text;
        if (c.icon.empty())
            EXPECT_EQ(text.find("\nIcon="), std::string::npos) << text;
        else
            EXPECT_NE(text.find("\n" + c.icon), std::string::npos) << text;
        EXPECT_EQ(Read("Corvex"), c.program);
    }
    // What the desktop's own checker says of the entry of an installed program.
    if (std::system("command -v desktop-file-validate >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "desktop-file-validate is not installed";
    ASSERT_EQ(Write("Corvex", "/usr/bin/corvex"), ERROR_SUCCESS);
    const std::string command =
        "desktop-file-validate '" + locations::AutostartDir() + "/Corvex.desktop' 2>&1";
    FILE* validator = popen(command.c_str(), "r");
    ASSERT_NE(validator, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, validator))
        said += buffer;
    EXPECT_EQ(pclose(validator), 0) << said;
    EXPECT_EQ(said, "");
}

TEST_F(RunKey, ProgramsReadBackExactly) {
    // These are characters that quoting, field codes or the line-based file format could alter,
    // such as a raw newline, a leading blank and non-ASCII bytes.
    const std::string programs[] = {
        "/usr/bin/corvex",
        "/opt/My Apps/corvex",
        "/home/ann/bin/it's \"quoted\" `cmd` $VAR %u 50%",
        "/path/with\\back\\\\slashes\\",
        "/tmp/new\nline\tand tab",
        " /leading blank",
        "/usr/local/bin/c\xc3\xb6rvex",
    };
    for (const std::string& program : programs) {
        ASSERT_EQ(Write("Corvex", program), ERROR_SUCCESS) << program;
        EXPECT_EQ(Read("Corvex"), program);
    }
}

TEST_F(RunKey, NamesMatchWithoutLetterCaseAndDeletingRemovesTheEntry) {
    ASSERT_EQ(Write("Corvex", "/usr/bin/corvex"), ERROR_SUCCESS);
    EXPECT_EQ(Read("CORVEX"), "/usr/bin/corvex");
    ASSERT_EQ(Write("corvex", "/usr/bin/corvex2"), ERROR_SUCCESS); // the same value
    // The second write went into the existing Corvex.desktop, so the first spelling stays as both
    // file name and listed name.
    EXPECT_FALSE(std::filesystem::exists(locations::AutostartDir() + "/corvex.desktop"));
    EXPECT_EQ(Read("Corvex"), "/usr/bin/corvex2");

    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(RegEnumValue(key, 0, &name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(name, "Corvex");
    EXPECT_EQ(RegEnumValue(key, 1, &name, &type, &data), ERROR_NO_MORE_ITEMS);

    ASSERT_EQ(RegDeleteValue(key, "cOrVeX"), ERROR_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(locations::AutostartDir() + "/Corvex.desktop"));
    // 2 is ERROR_FILE_NOT_FOUND, the status the repeated delete below also gives.
    EXPECT_EQ(Read("Corvex"), "<2>");
    EXPECT_EQ(RegDeleteValue(key, "Corvex"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RunKey, OtherProgramsEntriesAreNeitherShownNorChanged) {
    const std::string path = locations::AutostartDir() + "/Other.desktop";
    const std::string text = "[Desktop Entry]\nType=Application\nName=Other\nExec=other --tray\n";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // calls below. It has no X-Corvex-Run line, unlike the entries written through the key.
    std::ofstream(path) << text;

    EXPECT_EQ(Read("Other"), "<2>");
    // Reading and deleting act as if the value did not exist, but writing is denied because the
    // file name is already taken.
    EXPECT_EQ(Write("Other", "/usr/bin/corvex"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(key, "Other"), ERROR_FILE_NOT_FOUND);
    // Starts nonzero so that the zero expected below must come from the call.
    DWORD values = 9;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, &values), ERROR_SUCCESS);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(ReadWhole(path), text);
}

TEST_F(RunKey, BadNamesTypesAndSubkeysAreRefused) {
    const BYTE number[4] = {1, 0, 0, 0};
    EXPECT_EQ(RegSetValueEx(key, "Corvex", REG_DWORD, number, 4), ERROR_INVALID_PARAMETER);
    // A value's name becomes a file name, so one that is empty, holds a slash or starts with a dot
    // is refused.
    for (const char* name : {"", "../escape", "a/b", ".hidden"})
        EXPECT_EQ(Write(name, "/usr/bin/corvex"), ERROR_INVALID_PARAMETER) << name;
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(key, "Sub", KEY_ALL_ACCESS, &sub), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, kRunKey), ERROR_ACCESS_DENIED);
    // Under the machine root the same path is an ordinary key.
    HKEY machine = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, kRunKey, KEY_ALL_ACCESS, &machine), ERROR_SUCCESS);
    // The same type and bytes were refused under the user's root above.
    ASSERT_EQ(RegSetValueEx(machine, "Corvex", REG_DWORD, number, 4), ERROR_SUCCESS);
    RegCloseKey(machine);
    EXPECT_FALSE(std::filesystem::exists(locations::AutostartDir() + "/Corvex.desktop"));
}

} // namespace
