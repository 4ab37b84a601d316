// corvex-reg as a user runs it: a separate process on the same store files.
// Export and import round-trip every kind of value and whole providers, their
// connection security and sign-in included, and never a secret; imports read
// real export files, and files
// written before that setting existed load as before; mistakes give clear
// errors and exit codes and change nothing.
#include "platform/keyring/Secrets.h"
#include "platform/store/Registry.h"
#include "providers/ProviderStorage.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/ProviderRecords.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testproviders::ExpectSameProvider;
using testproviders::ProviderFields;
using testproviders::ProviderRecord;

// What one run of the tool left behind. The texts are copies, so a result stays usable after a
// later run has overwritten the files they were read from.
struct Result {
    // The exit code, or -1 when the command did not end by exiting.
    int code;
    std::string out;
    std::string err;
};

// The file's bytes as they are, with no change to line ends. A file that cannot be opened gives an
// empty string rather than an error, so a missing output file looks like empty output.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes one shell word of any text. Inside single quotes the shell changes nothing, so the
// backslashes of key paths and the spaces in names pass through. A single quote cannot stand there
// itself: the quoting is closed, an escaped quote is added and the quoting is opened again, so
// it's becomes 'it'\''s'. An empty argument becomes '' and still reaches the tool as an argument.
std::string ShellQuote(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs corvex-reg with the arguments (and the file as standard input); with
// userStore, on that file as the user's store instead of this test's.
Result Tool(const std::vector<std::string>& args, const std::string& input = "/dev/null",
            const std::string& userStore = std::string()) {
    std::string command = ShellQuote(CORVEX_REG_PATH);
    // An assignment in front of a command holds for that one process, so neither this test's own
    // environment nor later runs see the other store.
    if (!userStore.empty())
        command = "CORVEX_REGISTRY_USER=" + ShellQuote(userStore) + " " + command;
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    // Every run uses the same two file names and overwrites what the run before wrote, so runs
    // must follow one another and must not overlap within a test.
    const std::string out = testenv::PathIn("tool.out"), err = testenv::PathIn("tool.err");
    // The two outputs go to separate files, which lets a test demand that an error leaves standard
    // output empty.
    command += " <" + ShellQuote(input) + " >" + ShellQuote(out) + " 2>" + ShellQuote(err);
    // std::system returns once the shell has ended, so both files are complete when they are read
    // below.
    const int status = std::system(command.c_str());
    // The status is in the form wait() gives, not the exit code itself: an exit with 2 arrives as
    // 512 on Linux, and WEXITSTATUS gets the 2 out of it.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadWhole(out), ReadWhole(err)};
}

// Writes the bytes as given under the test's directory and returns the full path. A file of the
// same name is replaced, which tests use to write one name again for each case.
std::string WriteFile(const std::string& name, const std::string& contents) {
    const std::string path = testenv::PathIn(name);
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the path is handed to a tool run that reads it.
    std::ofstream(path, std::ios::binary) << contents;
    return path;
}

// Stores a value directly, without the tool, making the key if it is not there. The bytes go in
// exactly as given: a text's closing zero is the caller's to add. An ASSERT that fails in here
// leaves only this helper; the failure is recorded, but the calling test goes on.
void Set(HKEY root, const std::string& path, const std::string& name, DWORD type,
         const std::string& bytes) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, type, reinterpret_cast<const BYTE*>(bytes.data()),
                            static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The type and bytes of a value, or "<status>".
std::string Get(HKEY root, const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    // A missing key and a missing value both come out as "<2>", so that answer alone does not tell
    // which of the two is gone.
    LSTATUS status = RegOpenKeyEx(root, path, KEY_READ, &key);
    if (status != ERROR_SUCCESS)
        return "<" + std::to_string(status) + ">";
    char buffer[512];
    // The size goes in as the room in the buffer and comes back as the length of the value, which
    // is what the result below is cut to.
    DWORD type = 0, size = sizeof buffer;
    status = RegQueryValueEx(key, name, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        return "<" + std::to_string(status) + ">";
    // The length is passed because the bytes may hold zeros. A dword of 25 gives "4:" and then the
    // bytes 19 00 00 00; a text gives "1:" and its bytes, with the closing zero if one was stored.
    return std::to_string(type) + ":" + std::string(buffer, size);
}

// The path without a root, since the tests use it under both. The root is put in front where it is
// needed, short (HKCU) or in full.
const std::string kBase = "SOFTWARE\\Halvane Software\\Corvex";

// The program's provider storage on kBase's provider keys of both roots.
void Configure(ProviderStorage& storage) {
    // The prefix is built from providersKey, so the key has to be set first. Both keys are made
    // when absent, which lets a storage set up here save into an empty store as well as load from
    // one.
    storage.providersKey = kBase + "\\Providers";
    storage.providersKeyPrefix = storage.providersKey + "\\";
    storage.sharedProvidersKey.OpenOrCreateKey(HKEY_LOCAL_MACHINE, storage.providersKey);
    storage.userProvidersKey.OpenOrCreateKey(HKEY_CURRENT_USER, storage.providersKey);
}

// Writes an export of the user's application tree to a file of that name,
// expects the same export from a store of its own that imported the file,
// then removes the tree here; the file, for bringing it back.
std::string ThroughAStoreOfItsOwnThenRemoved(const std::string& exported,
                                             const std::string& fileName) {
    // The name also goes into the path of the second store, so two calls in one test need
    // different names to start from separate stores.
    const std::string file = WriteFile(fileName, exported);
    const std::string fresh = testenv::PathIn("fresh-" + fileName + "/user.db");
    // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in a
    // function that returns a string.
    EXPECT_EQ(Tool({"import", file}, "/dev/null", fresh).code, 0);
    // The short root name is given here while the text compared may come from an export asked for
    // by the full name. The export writes the root in full either way, so the two can be equal
    // byte for byte.
    EXPECT_EQ(Tool({"export", "HKCU\\" + kBase}, "/dev/null", fresh).out, exported);
    // A minus sign right after the opening bracket removes the key with everything below it.
    const std::string removal =
        WriteFile("remove.reg",
                  "Windows Registry Editor Version 5.00\n\n[-HKEY_CURRENT_USER\\" + kBase + "]\n");
    // No store is named, so this run works on the test's own store and not on the fresh one.
    EXPECT_EQ(Tool({"import", removal}).code, 0);
    return file;
}

// Values are stored directly, exported, removed and imported again, then compared in two ways:
// each value's type and bytes, and the text of a second export.
TEST(CorvexReg, ExportThenImportGivesBackEveryValue) {
    // The zero that closes a stored text. Rows add it themselves, so that the row without one can
    // check that a text stored without its zero comes back without it.
    const std::string sz(1, '\0');
    // Bytes that contain zeros are given with their length, because a string made from a bare
    // literal would end at the first zero. Dwords are stored lowest byte first: 19 00 00 00 is 25.
    const struct {
        std::string path, name;
        DWORD type;
        std::string bytes;
    } values[] = {
        {kBase, "Quotes", REG_SZ, "say \"hi\" to C:\\Program Files\\" + sz},
        {kBase, "Empty", REG_SZ, sz},
        {kBase, "", REG_SZ, "the default value" + sz},
        {kBase, "Non-ASCII \xc3\xa9", REG_SZ, "B\xc3\xbcro \xe6\x97\xa5\xe6\x9c\xac" + sz},
        {kBase, "Two lines", REG_SZ, "first\r\nsecond" + sz},
        {kBase, "No zero", REG_SZ, "abc"},
        {kBase, "Max", REG_DWORD, std::string("\xff\xff\xff\xff", 4)},
        {kBase, "Port", REG_DWORD, std::string("\x19\x00\x00\x00", 4)},
        {kBase, "Blob", REG_BINARY, std::string("\x00\x01\xfe", 3)},
        {kBase + "\\Providers\\My \"Home\" ISP\\Sub\\Deeper", "Server", REG_SZ, "smtp.home" + sz},
        {kBase + "\\Providers\\B\xc3\xbcro", "Netblock", REG_SZ, "10.0.0.0" + sz},
    };
    for (const auto& v : values)
        Set(HKEY_CURRENT_USER, v.path, v.name, v.type, v.bytes);
    // A key outside the exported tree. The removal further down must leave it alone.
    Set(HKEY_CURRENT_USER, "SOFTWARE\\Elsewhere", "Kept", REG_SZ, "yes" + sz);

    const Result exported = Tool({"export", "HKEY_CURRENT_USER\\" + kBase});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // rfind from position 0 can only match at the very start, so this checks how the export begins
    // and not merely that the text occurs in it.
    EXPECT_EQ(
        exported.out.rfind("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE"
                           "\\Halvane Software\\Corvex]\n",
                           0),
        0u)
        << exported.out;
    // Quotes and backslashes are each written with a backslash before them. The stored text ends
    // in a backslash, which has to be doubled as well, or it would escape the closing quote.
    EXPECT_NE(exported.out.find("\"Quotes\"=\"say \\\"hi\\\" to C:\\\\Program Files\\\\\"\n"),
              std::string::npos);
    EXPECT_NE(exported.out.find("\"Max\"=dword:ffffffff\n"), std::string::npos);
    // The value with the empty name is the key's default value, written as @ without quotes.
    EXPECT_NE(exported.out.find("@=\"the default value\"\n"), std::string::npos);

    // Remove the tree with an import, then bring it back from the export.
    const std::string file = WriteFile("export.reg", exported.out);
    const std::string removal =
        WriteFile("remove.reg",
                  "Windows Registry Editor Version 5.00\n\n[-HKEY_CURRENT_USER\\" + kBase + "]\n");
    ASSERT_EQ(Tool({"import", removal}).code, 0);
    // Shows that the tree is really gone, so the values found after the import below can only have
    // come from the file.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, kBase, "Port"), "<2>");
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "SOFTWARE\\Elsewhere", "Kept"), "1:yes" + sz);

    const Result imported = Tool({"import", file});
    ASSERT_EQ(imported.code, 0) << imported.err;
    for (const auto& v : values)
        EXPECT_EQ(Get(HKEY_CURRENT_USER, v.path, v.name), std::to_string(v.type) + ":" + v.bytes)
            << v.name;
    // Comparing the whole text also catches keys or values that the import added, which the check
    // of each known value above would not notice.
    EXPECT_EQ(Tool({"export", "HKCU\\" + kBase}).out, exported.out);
}

// Providers of every connection security, saved by the program, exported,
// imported into a store of their own and exported again give the same file;
// imported back over a removed tree they load as the records they were.
TEST(CorvexReg, ProvidersRoundTripWithTheirConnectionSecurity) {
    // The last row uses a security number without a constant in this table. It must come back as 9
    // and not be turned into one of the known kinds.
    const struct {
        const char* name;
        DWORD port, security;
    } records[] = {
        {"Plain", 25, kSecurityNone},
        {"Implicit", 465, kSecuritySslTls},
        {"Submission", 587, kSecurityStartTls},
        {"Unknown kind", 2525, 9},
    };
    ProviderStorage storage;
    Configure(storage);
    for (const auto& r : records) {
        // Scope 1 goes with the user's list and scope 0 with the shared one throughout these
        // tests.
        storage.userProviders.Add(ProviderRecord(r.name)
                                      .Scope(1)
                                      .Server("smtp.example.net")
                                      .Port(r.port)
                                      .Security(r.security)
                                      .AutoSelType(1)
                                      .Netblock("10.0.0.0", 8));
    }
    // With false the lists in memory are written to the store; with true they are filled from it.
    storage.ExchangeProviders(false);
    // A copy of the records, kept as the measure for what the second storage loads later.
    const ProviderList saved = storage.userProviders;

    const Result exported = Tool({"export", "HKEY_CURRENT_USER\\" + kBase});
    ASSERT_EQ(exported.code, 0) << exported.err;
    EXPECT_NE(exported.out.find("\\Providers\\Submission]\n"), std::string::npos);
    EXPECT_NE(exported.out.find("\"Security\"=dword:00000002\n"), std::string::npos)
        << exported.out;
    EXPECT_NE(exported.out.find("\"Security\"=dword:00000009\n"), std::string::npos);
    // Removed here and brought back: the program, starting anew on the
    // store, loads the same records.
    const std::string file = ThroughAStoreOfItsOwnThenRemoved(exported.out, "providers.reg");
    // The removal has to have worked, or the reload below would pass on the values that were saved
    // in the first place.
    EXPECT_EQ(Get(HKEY_CURRENT_USER, kBase + "\\Providers\\Plain", "Security"), "<2>");
    const Result imported = Tool({"import", file});
    ASSERT_EQ(imported.code, 0) << imported.err;
    // A new storage holds no records in memory, so whatever it has after loading was read from the
    // store.
    ProviderStorage reloaded;
    Configure(reloaded);
    reloaded.ExchangeProviders(true);
    // An ASSERT, because the loop below indexes both lists by the length of the saved one.
    ASSERT_EQ(reloaded.userProviders.GetSize(), saved.GetSize());
    // Records are compared position by position, so the order of the providers has to survive the
    // round trip too.
    for (int i = 0; i < saved.GetSize(); ++i) {
        SCOPED_TRACE(saved[i].name);
        ExpectSameProvider(saved[i], reloaded.userProviders[i], ProviderFields::Stored);
    }
}

// The sign-in values round-trip like every other value: saved by the program,
// exported, imported into a store of their own and exported again they give
// the same file, and loaded back they are the records they were; a provider
// without a sign-in carries neither value. The secrets kept for them, in the
// keyring and in the file, appear in no export.
TEST(CorvexReg, SignInValuesRoundTripAndNoSecretIsExported) {
    // Declared first, so that it exists before any secret is stored and is destroyed last, after
    // both storages.
    testkeyring::PrivateKeyring keyring;
    ProviderStorage storage;
    Configure(storage);
    // The return type is deduced without a reference, so the caller gets a record of its own and
    // not a reference to the temporary made in here. That is what makes it sound to go on with
    // SignIn on the result.
    auto record = [](const char* name, int scope) {
        return ProviderRecord(name)
            .Scope(scope)
            .Server("smtp.example.net")
            .Port(587)
            .Security(kSecurityStartTls);
    };
    storage.userProviders.Add(record("Own", 1));
    storage.userProviders.Add(record("Password", 1).SignIn(kSignInPassword, "ann@example.net"));
    // A method number without a constant here and without a user name: it has to be kept as 7,
    // like the unknown security kind in the test above.
    storage.userProviders.Add(record("Unknown method", 1).SignIn(7));
    storage.sharedProviders.Add(record("Shared", 0).SignIn(kSignInPassword, "bob"));
    storage.ExchangeProviders(false);
    // Two different texts that occur in no name, server or user name of this test, so finding
    // either one in an output means that a secret got out.
    const std::string userSecret = "user-secret-5Hq", sharedSecret = "shared-secret-8Wz";
    ASSERT_TRUE(
        secrets::Store({secrets::List::User, "Password", secrets::kPassword}, userSecret, false)
            .Ok());
    ASSERT_TRUE(
        secrets::Store({secrets::List::Shared, "Shared", secrets::kPassword}, sharedSecret, false)
            .Ok());

    // An export covers a tree of one root, so the user's and the shared providers need a run each.
    const Result user = Tool({"export", "HKEY_CURRENT_USER\\" + kBase});
    const Result shared = Tool({"export", "HKEY_LOCAL_MACHINE\\" + kBase});
    ASSERT_EQ(user.code, 0) << user.err;
    ASSERT_EQ(shared.code, 0) << shared.err;
    // The key of the provider without a sign-in, up to the blank line after it.
    const std::size_t ownAt = user.out.find("\\Providers\\Own]\n");
    // This has to stop the test: with npos as the start, substr below would throw.
    ASSERT_NE(std::string::npos, ownAt) << user.out;
    // The search for the blank line starts at the key, so it finds this block's end and not an
    // earlier one. Were there no blank line, the length would be larger than what remains, and
    // substr would stop at the end of the text.
    const std::string ownKey = user.out.substr(ownAt, user.out.find("\n\n", ownAt) - ownAt);
    // Only this block is searched, since the other providers in the same export do carry these
    // names.
    EXPECT_EQ(std::string::npos, ownKey.find("SignIn")) << ownKey;
    EXPECT_EQ(std::string::npos, ownKey.find("UserName")) << ownKey;
    EXPECT_NE(std::string::npos, user.out.find("\"SignIn\"=dword:00000001\n")) << user.out;
    EXPECT_NE(std::string::npos, user.out.find("\"UserName\"=\"ann@example.net\"\n"));
    EXPECT_NE(std::string::npos, user.out.find("\"SignIn\"=dword:00000007\n"));
    EXPECT_NE(std::string::npos, shared.out.find("\"UserName\"=\"bob\"\n")) << shared.out;
    // The error texts are searched as well, so a secret in a message would also fail the test.
    for (const std::string* text : {&user.out, &shared.out, &user.err, &shared.err})
        for (const std::string& secret : {userSecret, sharedSecret})
            EXPECT_EQ(std::string::npos, text->find(secret));

    // Through a store of its own, and removed here and brought back.
    const std::string file = ThroughAStoreOfItsOwnThenRemoved(user.out, "signin.reg");
    // Puts the removed tree back. The reload and the last comparison with the first export both
    // depend on it.
    ASSERT_EQ(Tool({"import", file}).code, 0);
    ProviderStorage reloaded;
    Configure(reloaded);
    reloaded.ExchangeProviders(true);
    ASSERT_EQ(reloaded.userProviders.GetSize(), storage.userProviders.GetSize());
    for (int i = 0; i < storage.userProviders.GetSize(); ++i) {
        SCOPED_TRACE(storage.userProviders[i].name);
        ExpectSameProvider(storage.userProviders[i], reloaded.userProviders[i],
                           ProviderFields::Stored);
    }

    // The file that keeps secrets where no keyring answers is no export's
    // either: chosen, it leaves the export as it was.
    ASSERT_TRUE(secrets::ChooseFile().Ok());
    EXPECT_EQ(Tool({"export", "HKEY_CURRENT_USER\\" + kBase}).out, user.out);
}

// A provider file written before the connection security existed (the
// guide's example for an administrator) imports unchanged and loads as a
// provider without security.
TEST(CorvexReg, AnOlderProviderFileLoadsWithoutConnectionSecurity) {
    const std::string file =
        WriteFile("office.reg",
                  "Windows Registry Editor Version 5.00\n\n"
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Software\\Corvex\\Providers\\Office]\n"
                  "\"Server\"=\"mail.example.com\"\n"
                  "\"Port\"=dword:00000019\n"
                  "\"AutoSelType\"=dword:00000001\n"
                  "\"Domain\"=\"office.example.com\"\n"
                  "\"Netblock\"=\"192.168.1.0\"\n"
                  "\"NetblockSize\"=dword:00000018\n"
                  "\"Sequence\"=dword:00000000\n");
    const Result imported = Tool({"import", file});
    ASSERT_EQ(imported.code, 0) << imported.err;
    // The import does not add a value the file lacks. That the provider has no security is decided
    // when the storage loads it.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, kBase + "\\Providers\\Office", "Security"), "<2>");

    ProviderStorage storage;
    Configure(storage);
    storage.ExchangeProviders(true);
    ASSERT_EQ(storage.sharedProviders.GetSize(), 1);
    // The numbers in the file are hexadecimal: port 19 is 25 and block size 18 is 24.
    const Provider want = ProviderRecord("Office")
                              .Server("mail.example.com")
                              .Port(25)
                              .AutoSelType(1)
                              .Domain("office.example.com")
                              .Netblock("192.168.1.0", 24)
                              .Security(kSecurityNone);
    ExpectSameProvider(want, storage.sharedProviders[0], ProviderFields::Stored);
}

// One file brings together what such exports may contain: UTF-16 text, CR LF line ends, a comment
// line, bytes continued on the next line and a value to be removed.
TEST(CorvexReg, ImportsExportFilesAsTheyComeInUtf16WithContinuedLines) {
    std::string text =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "; made elsewhere\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Halvane Software\\Corvex\\Providers\\Caf\xc3\xa9]\r\n"
        "\"Server\"=\"smtp.caf\xc3\xa9.example\"\r\n"
        "\"Port\"=dword:0000024B\r\n"
        "\"Blob\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"Gone\"=-\r\n";
    // The same text as UTF-16LE with its byte order mark (non-ASCII here is
    // below U+0800, so two bytes per character suffice for this converter).
    std::string utf16 = "\xff\xfe";
    // Each character becomes two bytes, the low one first. ASCII gets a zero as its second byte;
    // the two UTF-8 bytes c3 a9 become the one character e9, written as e9 00.
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned c = static_cast<unsigned char>(text[i]);
        if (c >= 0xC0) {
            // Takes five bits from the first byte and six from the next: c3 gives 3, shifted to
            // c0, and a9 gives 29, together e9. The ++i uses up the second byte, so the loop does
            // not see it as a character of its own.
            c = (c & 0x1F) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3F);
        }
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    // The value has to exist before the import, or its absence afterwards would not show that the
    // line "Gone"=- removed it.
    Set(HKEY_LOCAL_MACHINE, kBase + "\\Providers\\Caf\xc3\xa9", "Gone", REG_SZ,
        std::string("x\0", 2));

    // A dash makes the tool read standard input, so the file is passed as Tool's input and not as
    // an argument.
    const Result result = Tool({"import", "-"}, WriteFile("utf16.reg", utf16));
    ASSERT_EQ(result.code, 0) << result.err;
    // The key is asked for as CAF where the file has Caf, and a value below as server instead of
    // Server: names are found whatever the case of their ASCII letters. The accented letter is
    // left as it was, so nothing is asked of its case.
    const std::string key = kBase + "\\Providers\\CAF\xc3\xa9";
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, key, "server"),
              "1:smtp.caf\xc3\xa9.example" + std::string(1, '\0'));
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, key, "Port"), "4:" + std::string("\x4b\x02\x00\x00", 4));
    // The two bytes after the continued line join the two before it into one value of four.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, key, "Blob"), "3:" + std::string("\x01\x02\x03\x04", 4));
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, key, "Gone"), "<2>");
}

// Each row is one run that must fail. Exit code 2 stands for a command line the tool could not
// accept, 1 for a proper command that could not be carried out.
TEST(CorvexReg, MistakesGiveClearErrorsAndExitCodes) {
    // This key serves two rows: it is the subkey that keeps the base key from being deleted, and
    // it exists, so that deleting the value Absent from it fails on the value and not on the key.
    Set(HKEY_CURRENT_USER, kBase + "\\Providers\\Home", "Server", REG_SZ, std::string("a\0", 2));
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const std::string badImport = WriteFile(
        "bad.reg", header + "[HKEY_CURRENT_USER\\Fresh]\n\"Ok\"=\"fine\"\n\"Broken\"=dword:xyz\n");
    const struct {
        std::vector<std::string> args;
        int code;
        // A part of the error text. It is searched for and not compared whole, so the wording
        // around it may change.
        const char* said;
    } cases[] = {
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"add", "HKCU\\x", "n", "--dword"}, 2, "wrong arguments for add"},
        {{"query", "HKEY_CLASSES_ROOT\\x"}, 2, "does not start with HKEY_CURRENT_USER"},
        {{"add", "HKCU\\x", "n", "--dword", "12ab"}, 2, "\"12ab\" is not a 32-bit number"},
        {{"add", "HKCU\\x", "n", "--dword", "4294967296"}, 2, "is not a 32-bit number"},
        {{"query", "HKCU\\Absent"},
         1,
         "cannot open HKEY_CURRENT_USER\\Absent: The system cannot find the file specified. (2)"},
        {{"delete", "HKCU\\" + kBase}, 1, "it has subkeys; delete them first"},
        {{"delete", "HKCU\\" + kBase + "\\Providers\\Home", "Absent"}, 1, "(2)"},
        {{"import", testenv::PathIn("no-such.reg")}, 1, "cannot read"},
        {{"import", badImport}, 1, "line 5: a dword needs 1 to 8 hex digits; nothing was imported"},
        {{"import", WriteFile("noheader.reg", "[HKEY_CURRENT_USER\\x]\n")},
         1,
         "line 1: the file must begin with \"Windows Registry Editor Version 5.00\""},
        {{"import", WriteFile("badroot.reg", header + "[HKEY_USERS\\x]\n")},
         1,
         "line 3: unknown root"},
        {{"import", WriteFile("orphan.reg", header + "\"a\"=\"b\"\n")},
         1,
         "line 3: a value line must follow a key line"},
        {{"import", WriteFile("escape.reg", header + "[HKCU\\x]\n\"a\"=\"b\\q\"\n")},
         1,
         "line 4: a backslash in quotes"},
    };
    for (const auto& c : cases) {
        const Result r = Tool(c.args);
        std::string shown;
        for (const std::string& a : c.args)
            shown += a + " ";
        EXPECT_EQ(r.code, c.code) << shown << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << shown << "said: " << r.err;
        EXPECT_EQ(r.out, "") << shown;
    }
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Fresh", "Ok"), "<2>"); // the bad file changed nothing

    // Help that was asked for is no mistake: it goes to standard output and the exit code is 0.
    const Result help = Tool({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: corvex-reg COMMAND", 0), 0u);
}

// A network block's size can be at most its family's number of bits (32, or
// 128 for an IPv6 block, whether the block comes with the import or is stored
// already); a longer one is refused with status 87 and nothing is imported.
TEST(CorvexReg, ImportRefusesANetworkBlockSizeLongerThanItsFamily) {
    // The length of 14 counts the 13 characters of the address and its closing zero.
    Set(HKEY_CURRENT_USER, kBase + "\\Providers\\Stored6", "Netblock", REG_SZ,
        std::string("2001:db8:10::\0", 14));
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    // The sizes are hexadecimal: 20 is 32, 21 is 33, 28 is 40, 30 is 48, 80 is 128 and 81 is 129.
    // Six128 names the size before the address, so the limit cannot be settled while reading the
    // size's line. NoBlock40 has no address in the file or the store, and is held to 32. Stored6
    // has 48, which passes only because of the address stored above.
    const struct {
        const char* provider;
        const char* values;
        int code;
    } cases[] = {
        {"Four32", "\"Netblock\"=\"10.0.0.0\"\n\"NetblockSize\"=dword:20\n", 0},
        {"Four0", "\"Netblock\"=\"0.0.0.0\"\n\"NetblockSize\"=dword:0\n", 0},
        {"Four33", "\"Netblock\"=\"99.0.0.0\"\n\"NetblockSize\"=dword:21\n", 87},
        {"NoBlock40", "\"NetblockSize\"=dword:28\n", 87},
        {"Six128", "\"NetblockSize\"=dword:80\n\"Netblock\"=\"2001:db8::\"\n", 0},
        {"Six129", "\"Netblock\"=\"2001:db8::\"\n\"NetblockSize\"=dword:81\n", 87},
        {"Stored6", "\"NetblockSize\"=dword:30\n", 0}, // the stored block is IPv6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.provider);
        const std::string path = kBase + "\\Providers\\" + c.provider;
        const Result r = Tool({"import", WriteFile("block.reg", header + "[HKEY_CURRENT_USER\\" +
                                                                    path + "]\n" + c.values)});
        EXPECT_EQ(r.code, c.code) << r.err;
        // A refused block leaves no trace: these providers were not in the store before, so their
        // size must still be missing.
        if (c.code != 0) {
            EXPECT_NE(r.err.find("\"NetblockSize\" is above"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("nothing was imported"), std::string::npos) << r.err;
            EXPECT_EQ(Get(HKEY_CURRENT_USER, path, "NetblockSize"), "<2>");
        }
    }
    // Outside a provider's key the name means nothing special.
    EXPECT_EQ(Tool({"import", WriteFile("other.reg", header + "[HKEY_CURRENT_USER\\Other]\n"
                                                              "\"NetblockSize\"=dword:40\n")})
                  .code,
              0);
}

// The worked example an administrator follows: shared providers set up with
// the tool, then seen by the program's provider storage.
TEST(CorvexReg, SharedProvidersSetUpWithTheToolLoadAsProviders) {
    // No step makes the key beforehand; the first add has to do it.
    const std::string prefix = "HKLM\\" + kBase + "\\Providers\\Office";
    ASSERT_EQ(Tool({"add", prefix, "Server", "--sz", "smtp.office.example"}).code, 0);
    ASSERT_EQ(Tool({"add", prefix, "Port", "--dword", "587"}).code, 0);
    ASSERT_EQ(Tool({"add", prefix, "AutoSelType", "--dword", "1"}).code, 0);
    ASSERT_EQ(Tool({"add", prefix, "Netblock", "--sz", "192.168.10.0"}).code, 0);
    ASSERT_EQ(Tool({"add", prefix, "NetblockSize", "--dword", "24"}).code, 0);

    const Result shown = Tool({"query", prefix});
    // The values are listed by name and not in the order they were added: Server came first and is
    // last here. Numbers given in decimal are shown in hexadecimal, so 587 appears as 24b and 24
    // as 18.
    EXPECT_EQ(shown.out, "[HKEY_LOCAL_MACHINE\\" + kBase +
                             "\\Providers\\Office]\n"
                             "\"AutoSelType\"=dword:00000001\n"
                             "\"Netblock\"=\"192.168.10.0\"\n"
                             "\"NetblockSize\"=dword:00000018\n"
                             "\"Port\"=dword:0000024b\n"
                             "\"Server\"=\"smtp.office.example\"\n");

    ProviderStorage storage;
    storage.providersKey = kBase + "\\Providers";
    storage.providersKeyPrefix = storage.providersKey + "\\";
    // Opened only, not created as Configure does, so this fails unless the tool's runs made the
    // key.
    ASSERT_TRUE(storage.sharedProvidersKey.OpenKey(HKEY_LOCAL_MACHINE, storage.providersKey));
    storage.ExchangeProviders(true);
    ASSERT_EQ(storage.sharedProviders.GetSize(), 1);
    const Provider& office = storage.sharedProviders[0];
    EXPECT_EQ(office.name, "Office");
    EXPECT_EQ(office.server, "smtp.office.example");
    EXPECT_EQ(office.port, 587u);
    EXPECT_EQ(office.autoSelType, 1);
    EXPECT_EQ(office.netblock, "192.168.10.0");
    EXPECT_EQ(office.netblockSize, 24u);

    ASSERT_EQ(Tool({"delete", prefix, "Port"}).code, 0);
    // Reads the provider from the store again, so the deletion is seen although the loaded list
    // still has 587. A provider without a stored port gets 25.
    EXPECT_EQ(storage.LoadProvider("Office", 0).port, 25u);
}

// Tries each spelling on a value that already holds a known number, so that a refusal can be told
// from a change.
TEST(CorvexReg, DwordNumbersAreDecimalOrHexAfter0xAndNothingElse) {
    // 02525 must be read as decimal 2525, which is 9dd; read as octal it would be 555. The long
    // hexadecimal row shows that the value is limited and not the count of digits. The rows just
    // above 32 bits and the one beyond 64 bits must be refused, not wrapped round to a smaller
    // number.
    const struct {
        const char* given;
        const char* stored; // the export line, or nullptr when refused
    } cases[] = {
        {"02525", "dword:000009dd"}, // a leading zero is still decimal
        {"0", "dword:00000000"},
        {"4294967295", "dword:ffffffff"},
        {"0x1A", "dword:0000001a"},
        {"0XfFfFfFfF", "dword:ffffffff"},
        {"0x00000000000019", "dword:00000019"},
        {"-1", nullptr},
        {"+5", nullptr},
        {" 5", nullptr},
        {"5 ", nullptr},
        {"5x", nullptr},
        {"0x", nullptr},
        {"0x-1", nullptr},
        {"0b101", nullptr},
        {"1e3", nullptr},
        {"", nullptr},
        {"4294967296", nullptr},
        {"0x100000000", nullptr},
        {"99999999999999999999999", nullptr},
    };
    const std::string key = "HKCU\\" + kBase;
    for (const auto& c : cases) {
        // Put back to 7 in each round. No accepted row stores 7, so what is shown afterwards is
        // either this round's number or the untouched 7, never a leftover of the round before.
        ASSERT_EQ(Tool({"add", key, "N", "--dword", "7"}).code, 0);
        const Result r = Tool({"add", key, "N", "--dword", c.given});
        const std::string shown = Tool({"query", key}).out;
        if (c.stored) {
            EXPECT_EQ(r.code, 0) << c.given << ": " << r.err;
            EXPECT_NE(shown.find(std::string("\"N\"=") + c.stored + "\n"), std::string::npos)
                << c.given << ": " << shown;
        } else {
            EXPECT_EQ(r.code, 2) << c.given;
            // The whole message is compared, with the argument repeated in it exactly as given,
            // spaces included.
            EXPECT_EQ(r.err, "corvex-reg: \"" + std::string(c.given) +
                                 "\" is not a 32-bit number (0 to 4294967295, or 0x0 to "
                                 "0xffffffff)\n")
                << c.given;
            EXPECT_NE(shown.find("\"N\"=dword:00000007\n"), std::string::npos) << c.given;
        }
    }
}

// The refusals must come without reading endless input or waiting for a writer, and must leave the
// store as it was.
TEST(CorvexReg, ImportRefusesWhatIsNotARegularFileOrIsOver64MiB) {
    const std::string sz(1, '\0');
    Set(HKEY_CURRENT_USER, kBase, "Kept", REG_SZ, "yes" + sz);
    // Taken after the value is stored, so the comparison at the end has something that could have
    // been lost.
    const std::string before = Tool({"export", "HKCU\\SOFTWARE"}).out;
    // Sparse files: their size costs no disk.
    const std::string over = testenv::PathIn("over.reg"), limit = testenv::PathIn("limit.reg");
    // One byte over the limit, while the next file is exactly at it: together they pin down on
    // which side the limit itself falls.
    ASSERT_EQ(truncate(WriteFile("over.reg", "").c_str(), 64 * 1024 * 1024 + 1), 0);
    ASSERT_EQ(truncate(WriteFile("limit.reg", "").c_str(), 64 * 1024 * 1024), 0);
    const std::string pipe = testenv::PathIn("pipe.reg");
    // Nothing ever writes to this pipe. An ordinary open for reading would wait for a writer and
    // the run would not end, so the tool has to refuse it without waiting.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    // Standard input is treated differently from a named file: /dev/zero is refused by name as not
    // a regular file, but through the dash it is refused for its size. As it never ends, the tool
    // has to stop reading by itself once the limit is passed.
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::string said;
    } cases[] = {
        {{"import", pipe},
         "/dev/null",
         "corvex-reg: cannot import " + pipe +
             ": it is not a regular file; nothing was imported\n"},
        {{"import", "/dev/zero"},
         "/dev/null",
         "corvex-reg: cannot import /dev/zero: it is not a regular file; nothing was imported\n"},
        {{"import", testenv::Root()},
         "/dev/null",
         "corvex-reg: cannot import " + testenv::Root() +
             ": it is not a regular file; nothing was imported\n"},
        {{"import", over},
         "/dev/null",
         "corvex-reg: cannot import " + over +
             ": it is larger than 64 MiB; nothing was imported\n"},
        {{"import", "-"},
         "/dev/zero",
         "corvex-reg: cannot import standard input: it is larger than 64 MiB; nothing was "
         "imported\n"},
        {{"import", "-"},
         over,
         "corvex-reg: cannot import standard input: it is larger than 64 MiB; nothing was "
         "imported\n"},
        // At the limit the file is read, and refused for what it holds.
        {{"import", limit},
         "/dev/null",
         "corvex-reg: " + limit +
             ", line 1: the file must begin with \"Windows Registry Editor Version 5.00\"; "
             "nothing was imported\n"},
    };
    for (const auto& c : cases) {
        const Result r = Tool(c.args, c.input);
        EXPECT_EQ(r.code, 1) << c.args[1];
        EXPECT_EQ(r.err, c.said);
    }
    EXPECT_EQ(Tool({"export", "HKCU\\SOFTWARE"}).out, before);
}

// The import is refused on its last line, after changes to both roots, and both must then be as
// before.
TEST(CorvexReg, AnImportTheStoreRefusesHalfWayChangesNothingInEitherRoot) {
    const std::string sz(1, '\0');
    Set(HKEY_CURRENT_USER, kBase, "Port", REG_DWORD, std::string("\x19\x00\x00\x00", 4));
    Set(HKEY_LOCAL_MACHINE, kBase + "\\Providers\\Office", "Server", REG_SZ, "old" + sz);
    // Each root is exported on its own, since the file changes both and both must be shown to be
    // unchanged.
    const std::string userBefore = Tool({"export", "HKCU\\SOFTWARE"}).out;
    const std::string machineBefore = Tool({"export", "HKLM\\SOFTWARE"}).out;
    const std::string applied = "Windows Registry Editor Version 5.00\n\n"
                                "[HKEY_CURRENT_USER\\" +
                                kBase +
                                "]\n"
                                "\"Port\"=dword:0000024b\n"
                                "\"New\"=\"text\"\n"
                                "[HKEY_LOCAL_MACHINE\\" +
                                kBase +
                                "\\Providers\\Office]\n"
                                "\"Server\"=\"new\"\n"
                                "[-HKEY_LOCAL_MACHINE\\" +
                                kBase +
                                "\\Providers]\n"
                                "[HKEY_CURRENT_USER\\" +
                                kBase +
                                "\\Made\\Here]\n"
                                "\"v\"=dword:00000001\n";
    // Each file is valid text; the store refuses its last change.
    const struct {
        const char* name;
        std::string last;
        int line;
    } cases[] = {
        {"long-name.reg", "[HKEY_CURRENT_USER\\" + std::string(kMaxKeyNameLength + 1, 'x') + "]\n",
         11},
        {"big-text.reg", "\"Big\"=\"" + std::string(kMaxTextValueSize, 'a') + "\"\n", 11},
    };
    for (const auto& c : cases) {
        const std::string file = WriteFile(c.name, applied + c.last);
        const Result r = Tool({"import", file});
        EXPECT_EQ(r.code, 1) << c.name;
        // Both refused changes fall under the user's root: the long key name is written there, and
        // the big text has no key line of its own, so it belongs to the key Made\Here opened just
        // before it.
        EXPECT_NE(r.err.find(file + ", line " + std::to_string(c.line) +
                             ": cannot apply the change to HKEY_CURRENT_USER\\"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("; nothing was imported: The parameter is incorrect. (87)\n"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(Tool({"export", "HKCU\\SOFTWARE"}).out, userBefore) << c.name;
        EXPECT_EQ(Tool({"export", "HKLM\\SOFTWARE"}).out, machineBefore) << c.name;
    }
    // Without the refused change, everything is applied.
    ASSERT_EQ(Tool({"import", WriteFile("fine.reg", applied)}).code, 0);
    EXPECT_EQ(Get(HKEY_CURRENT_USER, kBase, "New"), "1:text" + sz);
    EXPECT_EQ(Get(HKEY_CURRENT_USER, kBase + "\\Made\\Here", "v"),
              "4:" + std::string("\1\0\0\0", 4));
    // The removal came after the value was set, so nothing is left. Applied in another order, the
    // new text could still be here.
    EXPECT_EQ(Get(HKEY_LOCAL_MACHINE, kBase + "\\Providers\\Office", "Server"), "<2>");
}

// A path of that many levels, the first of which is "Deep" itself, so the loop starts at 1: a
// depth of 3 gives Deep\k\k.
std::string DeepPath(std::size_t depth) {
    std::string path = "Deep";
    for (std::size_t i = 1; i < depth; ++i)
        path += "\\k";
    return path;
}

// Sizes at which work that grows with the square of the input would outlast
// the test's time limit: the results are checked, the time limit does the rest.
TEST(CorvexReg, DeepKeysAndLongContinuedListsImportAndExportWhole) {
    const std::string header = "Windows Registry Editor Version 5.00\n\n";
    const std::string deepest = "HKEY_CURRENT_USER\\" + DeepPath(kMaxKeyDepth);
    const std::string tooDeep =
        WriteFile("too-deep.reg", header + "[HKCU\\Kept]\n\"v\"=\"1\"\n[HKEY_CURRENT_USER\\" +
                                      DeepPath(kMaxKeyDepth + 1) + "]\n");
    const Result refused = Tool({"import", tooDeep});
    EXPECT_EQ(refused.code, 1);
    // The number 512 is written out here while the path is built from kMaxKeyDepth, so a change of
    // that limit needs a change of this text.
    EXPECT_EQ(refused.err, "corvex-reg: " + tooDeep +
                               ", line 5: the key is more than 512 levels deep; nothing was "
                               "imported\n");
    EXPECT_EQ(Get(HKEY_CURRENT_USER, "Kept", "v"), "<2>");

    const std::size_t kBytes = 100000;
    std::string list = "\"List\"=hex:";
    // Writes 99999 bytes, each followed by a comma and a line continuation, so one value spreads
    // over 100000 lines. The bytes run 01 to 09, then 00, and start again; the ff after the loop
    // is the last one and ends the list.
    for (std::size_t i = 1; i < kBytes; ++i)
        list += "0" + std::to_string(i % 10) + ",\\\n  ";
    list += "ff\n";
    const Result imported =
        Tool({"import", WriteFile("deep.reg", header + "[" + deepest + "]\n\"v\"=dword:00000001\n" +
                                                  "[HKCU\\Wide]\n" + list)});
    ASSERT_EQ(imported.code, 0) << imported.err;
    // Read directly and not through Get, whose buffer holds only 512 bytes.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Wide", KEY_READ, &key), ERROR_SUCCESS);
    // One byte more than expected, so that a value that came out a byte too long would show in its
    // size.
    std::vector<BYTE> data(kBytes + 1);
    DWORD type = 0, size = static_cast<DWORD>(data.size());
    ASSERT_EQ(RegQueryValueEx(key, "List", &type, data.data(), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_BINARY);
    ASSERT_EQ(size, kBytes);
    EXPECT_EQ(data[0], 1);
    // Byte i of the loop sits at index i - 1, so index 99998 holds 99999 % 10, which is 9.
    EXPECT_EQ(data[kBytes - 2], (kBytes - 1) % 10);
    EXPECT_EQ(data[kBytes - 1], 0xff);

    // Every level of the deep path is one block, each named in full.
    const Result exported = Tool({"export", "HKCU\\Deep"});
    ASSERT_EQ(exported.code, 0) << exported.err;
    // Keys without values still get a block of their own; only the deepest one has a line between
    // its name and the blank line.
    std::string expected = header;
    for (std::size_t depth = 1; depth <= kMaxKeyDepth; ++depth)
        expected += "[HKEY_CURRENT_USER\\" + DeepPath(depth) + "]\n" +
                    (depth == kMaxKeyDepth ? "\"v\"=dword:00000001\n" : "") + "\n";
    // Compared as a truth and not with EXPECT_EQ, which would print both texts on a failure. At
    // 512 levels each is about 275000 bytes long, so only the sizes are shown.
    EXPECT_TRUE(exported.out == expected)
        << exported.out.size() << " bytes, not " << expected.size();
}

} // namespace
