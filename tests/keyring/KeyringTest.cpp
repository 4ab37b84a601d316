// The secrets in a real GNOME keyring on a private session bus: round trips,
// keys that differ in list, letter case or odd bytes kept apart, moving and
// removing a provider's secrets, a locked keyring without and with a prompt,
// and the answers when no keyring is there at all.
#include "platform/keyring/Secrets.h"
#include "tests/keyring/SecretTesting.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using secrets::List;
using secrets::Place;
using secrets::SecretKey;
using secrets::Status;

namespace {

std::string Show(const secrets::Result& result) {
    return std::string(secrettest::StatusName(result.status)) + " " + result.detail;
}

class KeyringTest : public testing::Test {
protected:
    testkeyring::PrivateKeyring keyring;

    void Keep(const SecretKey& key, const std::string& secret) {
        secrets::Result stored = secrets::Store(key, secret, false);
        ASSERT_EQ(Status::Ok, stored.status) << Show(stored) << " for " << key.provider;
    }
    void ExpectSecret(const SecretKey& key, const std::string& expected) {
        std::string secret;
        secrets::Result found = secrets::Lookup(key, secret, false);
        EXPECT_EQ(Status::Ok, found.status) << Show(found) << " for " << key.provider;
        EXPECT_EQ(expected, secret) << key.provider << " " << key.kind;
    }
    void ExpectNone(const SecretKey& key) {
        std::string secret;
        secrets::Result found = secrets::Lookup(key, secret, false);
        EXPECT_EQ(Status::NotFound, found.status) << Show(found) << " for " << key.provider;
        EXPECT_EQ(Place::Missing, secrets::Where(key)) << key.provider << " " << key.kind;
    }
    // What secret-tool shows of the items with these attributes.
    std::string Search(const std::string& attributes) {
        std::string output;
        if (FILE* pipe =
                ::popen(("secret-tool search --all " + attributes + " 2>&1").c_str(), "r")) {
            char buffer[512];
            for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                output.append(buffer, got);
            ::pclose(pipe);
        }
        return output;
    }
};

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct Kept {
    SecretKey key;
    std::string secret;
};

// Keys that a careless encoding would mix up, each with a secret of its own.
const std::vector<Kept> kKept = {
    {{List::User, "Office", secrets::kPassword}, "office-user-pw"},
    {{List::Shared, "Office", secrets::kPassword}, "office-shared-pw"},
    {{List::User, "office", secrets::kPassword}, "lower-case-pw"},
    {{List::User, "OFFICE", secrets::kPassword}, "upper-case-pw"},
    {{List::User, "Office", secrets::kRefreshToken}, "office-refresh-token"},
    {{List::User, "Office", secrets::kClientSecret}, "office-client-secret"},
    {{List::User, "50%", secrets::kPassword}, "percent"},
    {{List::User, "50%25", secrets::kPassword}, "looks escaped"},
    {{List::User, "Tab\there\nline", secrets::kPassword}, "controls"},
    {{List::User, std::string("nul\0byte", 8), secrets::kPassword}, "nul"},
    {{List::User, "bad\xff\xfe utf-8 \xc0\x80", secrets::kPassword}, "invalid utf-8"},
    {{List::User, "Büro ✓", secrets::kPassword}, "unicode"},
    {{List::User, "odd secret", secrets::kPassword}, std::string("a\0b\n\t%25\xff\xc3\xa9 ", 12)},
};

TEST_F(KeyringTest, KeysDifferingInListCaseOrOddBytesKeepTheirOwnSecrets) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(secrets::ServiceAvailable());
    for (const Kept& kept : kKept)
        Keep(kept.key, kept.secret);
    for (const Kept& kept : kKept) {
        ExpectSecret(kept.key, kept.secret);
        EXPECT_EQ(Place::Keyring, secrets::Where(kept.key)) << kept.key.provider;
    }
    ExpectNone({List::Shared, "office", secrets::kPassword});
    ExpectNone({List::User, "Office ", secrets::kPassword});

    // Store replaces; Remove takes one key's secret only, and a second Remove is Ok.
    Keep(kKept[0].key, "replaced");
    ExpectSecret(kKept[0].key, "replaced");
    ASSERT_EQ(Status::Ok, secrets::Remove(kKept[0].key).status);
    ExpectNone(kKept[0].key);
    EXPECT_EQ(Status::Ok, secrets::Remove(kKept[0].key).status) << "nothing left to remove";
    for (size_t i = 1; i < kKept.size(); ++i)
        ExpectSecret(kKept[i].key, kKept[i].secret);

    // Nothing in the clear on disk (the keyring's files, its log, all the
    // test's folder) and nothing on standard error.
    EXPECT_EQ(std::vector<std::string>{}, secrettest::FilesHolding(testenv::Root(), "-pw"));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string::npos, errors.find("-pw")) << errors;
}

TEST_F(KeyringTest, ItemsCarryTheSchemaAttributesAndALabelForTheUser) {
    Keep({List::User, "Office", secrets::kPassword}, "pw1");
    Keep({List::Shared, "Home", secrets::kRefreshToken}, "tok1");
    const std::string user = Search("list user provider Office kind password");
    EXPECT_NE(std::string::npos, user.find("label = Corvex: password for provider Office")) << user;
    EXPECT_NE(std::string::npos, user.find("schema = org.halvane.Corvex.Secret")) << user;
    const std::string shared = Search("list shared provider Home kind refresh-token");
    EXPECT_NE(std::string::npos,
              shared.find("label = Corvex: refresh token for shared provider Home"))
        << shared;
}

TEST_F(KeyringTest, MovingAProviderTakesEveryKindAndReplacesWhatTheNewNameHad) {
    const SecretKey password{List::User, "Home", secrets::kPassword};
    const SecretKey token{List::User, "Home", secrets::kRefreshToken};
    const SecretKey client{List::User, "Home", secrets::kClientSecret};
    Keep(password, "home-pw");
    Keep(token, "home-token");
    Keep(client, "home-client");
    Keep({List::Shared, "Work", secrets::kPassword}, "old work pw");
    Keep({List::Shared, "Home", secrets::kPassword}, "shared home pw");

    ASSERT_EQ(Status::Ok, secrets::MoveProvider(List::User, "Home", List::Shared, "Work").status);
    ExpectSecret({List::Shared, "Work", secrets::kPassword}, "home-pw");
    ExpectSecret({List::Shared, "Work", secrets::kRefreshToken}, "home-token");
    ExpectSecret({List::Shared, "Work", secrets::kClientSecret}, "home-client");
    ExpectNone(password);
    ExpectNone(token);
    ExpectNone(client);
    ExpectSecret({List::Shared, "Home", secrets::kPassword}, "shared home pw");
    const std::string moved = Search("list shared provider Work kind password");
    EXPECT_NE(std::string::npos, moved.find("label = Corvex: password for shared provider Work"))
        << moved;

    EXPECT_EQ(Status::Ok, secrets::MoveProvider(List::User, "Nobody", List::User, "X").status)
        << "nothing to move";
    ASSERT_EQ(Status::Ok, secrets::RemoveProvider(List::Shared, "Work").status);
    ExpectNone({List::Shared, "Work", secrets::kPassword});
    ExpectNone({List::Shared, "Work", secrets::kRefreshToken});
    ExpectNone({List::Shared, "Work", secrets::kClientSecret});
    ExpectSecret({List::Shared, "Home", secrets::kPassword}, "shared home pw");
}

TEST_F(KeyringTest, ALockedKeyringAnswersLockedWithoutAPromptUnlessOneMayBeShown) {
    const SecretKey key{List::User, "Office", secrets::kPassword};
    Keep(key, "pw-before-lock");
    keyring.Lock();

    std::string secret;
    EXPECT_EQ(Status::Locked, secrets::Lookup(key, secret, false).status);
    EXPECT_EQ("", secret);
    EXPECT_EQ(Status::Locked, secrets::Store(key, "new", false).status);
    EXPECT_EQ(Status::Locked,
              secrets::Store({List::User, "New", secrets::kPassword}, "n", false).status);
    EXPECT_EQ(Place::Keyring, secrets::Where(key)) << "found without unlocking";
    EXPECT_EQ(Status::Locked, secrets::Remove(key).status);
    EXPECT_EQ(Status::Locked, secrets::MoveProvider(List::User, "Office", List::User, "Y").status);
    EXPECT_EQ(Status::Locked, secrets::RemoveProvider(List::User, "Office").status);
    EXPECT_EQ(std::string::npos, keyring.DaemonLog().find("prompt")) << keyring.DaemonLog();

    // With a prompt allowed the service is asked to show one; none can come up
    // on the private bus, so it ends as a dismissed one.
    EXPECT_EQ(Status::Locked, secrets::Lookup(key, secret, true).status);
    EXPECT_NE(std::string::npos, keyring.DaemonLog().find("couldn't create system prompt"))
        << keyring.DaemonLog();
    EXPECT_EQ(Status::Locked, secrets::Store(key, "new", true).status);
    EXPECT_EQ(2u, Count(keyring.DaemonLog(), "couldn't create system prompt"))
        << keyring.DaemonLog();
}

// The ways of having no keyring: each answers at once, never waiting on a bus.
struct NoKeyring {
    const char* name;
    std::function<std::unique_ptr<testkeyring::PrivateSessionBus>()> make;
};

TEST(NoKeyringTest, EveryCallAnswersWithoutWaitingWhenNoServiceIsThere) {
    const std::vector<NoKeyring> cases = {
        {"no session bus", [] { return nullptr; }},
        {"a bus where no service runs or can start",
         [] { return std::make_unique<testkeyring::PrivateSessionBus>(); }},
        {"a bus whose Secret Service fails to start",
         [] { return std::make_unique<testkeyring::PrivateSessionBus>("/bin/false"); }},
        {"a bus address where nothing listens",
         [] {
             ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvex-bus", 1);
             return nullptr;
         }},
    };
    const SecretKey key{List::User, "Office", secrets::kPassword};
    for (const NoKeyring& row : cases) {
        SCOPED_TRACE(row.name);
        auto bus = row.make();
        bool available = true;
        secrets::Result stored, found, removed, moved;
        Place where = Place::Keyring;
        std::string secret = "unchanged";
        ASSERT_TRUE(secrettest::EndsWithin([&] {
            available = secrets::ServiceAvailable();
            stored = secrets::Store(key, "pw", false);
            found = secrets::Lookup(key, secret, false);
            where = secrets::Where(key);
            removed = secrets::Remove(key);
            moved = secrets::MoveProvider(List::User, "Office", List::User, "Other");
        }));
        EXPECT_FALSE(available);
        EXPECT_EQ(Status::NoService, stored.status) << Show(stored);
        EXPECT_EQ(Status::NoService, found.status) << Show(found);
        EXPECT_EQ(Place::Missing, where);
        EXPECT_EQ(Status::Ok, removed.status) << Show(removed);
        EXPECT_EQ(Status::Ok, moved.status) << Show(moved);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

// A bus that takes the connection and then never says a word (as a hung
// daemon would): the calls give up in their time instead of holding the relay
// thread or the window. The bound here is generous; the calls' own limits are
// a few seconds.
TEST(NoKeyringTest, ABusThatNeverAnswersHoldsNoCallForLong) {
    const std::string path = testenv::PathIn("silent-bus");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listener, 8)); // connections wait in the queue, never accepted
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    bool available = true;
    secrets::Result found;
    std::string secret;
    ASSERT_TRUE(secrettest::EndsWithin([&] {
        available = secrets::ServiceAvailable();
        found = secrets::Lookup({List::User, "Office", secrets::kPassword}, secret, false);
    }));
    EXPECT_FALSE(available);
    EXPECT_EQ(Status::NoService, found.status) << Show(found);
    EXPECT_NE(std::string::npos, found.detail.find("no answer in time")) << found.detail;
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::close(listener);
}

// A service the bus starts when asked for counts as one that answers. This one
// has no keyring yet: making the default one needs the user at a prompt.
TEST(StartedKeyringTest, AServiceTheBusStartsOnDemandAnswers) {
    testkeyring::PrivateSessionBus bus(
        "/usr/bin/gnome-keyring-daemon --start --foreground --components=secrets");
    EXPECT_TRUE(secrets::ServiceAvailable());
    const SecretKey key{List::User, "Office", secrets::kPassword};
    secrets::Result stored = secrets::Store(key, "pw", false);
    EXPECT_EQ(Status::Locked, stored.status) << Show(stored);
    std::string secret;
    secrets::Result found = secrets::Lookup(key, secret, false);
    EXPECT_EQ(Status::NotFound, found.status) << Show(found);
}

} // namespace
