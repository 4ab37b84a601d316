// The provider dialog's Sign-in group: the method list and a method it does
// not know kept as read, the user name and its checks, the masked password
// that gives back only what was typed, the refusal of a sign-in over a
// connection in the clear, and where the password goes on a machine without
// a keyring (the message, and the file only the user can read, chosen from
// the dialog). No keyring answers in these tests but the last, which starts a
// keyring of its own.
#include "config/CProviderEditDlg.h"
#include "platform/keyring/Secrets.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "res/SetupResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/config/DialogDriver.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/PrivateKeyring.h"
#include "tests/support/ProviderRecords.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using testproviders::ExpectSameProvider;
using testproviders::ProviderRecord;

// The user's steps on the sign-in group.
struct Steps {
    int choose = -1; // the method list's entry the user picks; -1 none
    const char* userName = nullptr;
    const char* password = nullptr;
};

Provider Secured(DWORD signIn, const std::string& userName = "",
                 DWORD security = kSecurityStartTls) {
    return ProviderRecord("Office")
        .Server("mail.example.com")
        .Port(587)
        .Scope(1)
        .Security(security)
        .SignIn(signIn, userName);
}

// An OAuth 2.0 provider whose settings pass the dialog's checks.
Provider OAuthRecord() {
    Provider record = Secured(kSignInOAuth, "ann@example.com");
    record.oauthProfile = "Custom";
    record.tokenUrl = "https://login.example.com/token";
    record.clientId = "corvex-test";
    return record;
}

CComboBox* ComboIn(HWND dlg, int id) {
    return static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, id)));
}

CEdit* EditIn(HWND dlg, int id) {
    return static_cast<CEdit*>(CWnd::FromHandle(drive::Control(dlg, id)));
}

std::string Chosen(HWND dlg, int id) {
    CComboBox* combo = ComboIn(dlg, id);
    return combo->GetCurSel() == CB_ERR ? "" : combo->GetLBText(combo->GetCurSel());
}

void Perform(HWND dlg, const Steps& steps) {
    if (steps.choose >= 0)
        ComboIn(dlg, res::IDC_SIGNIN_COMBO)->ChooseByUser(steps.choose);
    if (steps.userName)
        drive::SetText(dlg, res::IDC_EDIT_USER_NAME, steps.userName);
    if (steps.password)
        drive::SetText(dlg, res::IDC_EDIT_PASSWORD, steps.password);
}

// What the group shows about where the password goes, right after opening.
struct Shown {
    std::string note, hint;
    bool offered = false; // the file button
};
Shown OpenAndLook(CProviderEditDlg& dialog) {
    Shown shown;
    drive::OnNextModal([&](HWND dlg) {
        shown.note = drive::Text(dlg, res::IDC_KEYRING_NOTE);
        shown.hint = EditIn(dlg, res::IDC_EDIT_PASSWORD)->GetCueBanner();
        shown.offered = ::IsWindowVisible(drive::Control(dlg, res::IDC_SECRETS_FILE_BUTTON));
        drive::Click(dlg, IDCANCEL);
    });
    dialog.DoModal();
    return shown;
}

class ProviderSignIn : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(secrets::ServiceAvailable()); }
    MessageBoxAnswerer boxes;
};

// The list offers its methods in order and shows the record's; a method it
// does not know opens with nothing chosen and comes back as read. The fields follow the
// method: the user name for any sign-in, the password for the password only.
TEST_F(ProviderSignIn, MethodListShowsTheRecordsMethodAndKeepsOneItDoesNotKnow) {
    const std::string longest(199, 'u');
    const struct {
        const char* name;
        Provider record;
        Steps steps;
        std::string shown;
        bool userEnabled, passwordEnabled;
        DWORD wantSignIn;
        std::string wantUser, wantPassword;
    } cases[] = {
        {"the mail program's own",
         Secured(kSignInMailProgram),
         {},
         "Mail program's own",
         false,
         false,
         kSignInMailProgram,
         "",
         ""},
        {"a password sign-in kept",
         Secured(kSignInPassword, "ann"),
         {},
         "Password",
         true,
         true,
         kSignInPassword,
         "ann",
         ""},
        {"OAuth 2.0",
         OAuthRecord(),
         {},
         "OAuth 2.0",
         true,
         false,
         kSignInOAuth,
         "ann@example.com",
         ""},
        {"an unknown method kept as read", Secured(9, "x"), {}, "", true, false, 9, "x", ""},
        {"password chosen, user name and password typed",
         Secured(kSignInMailProgram),
         {1, "bob", "s3cret pass"},
         "Mail program's own",
         true,
         true,
         kSignInPassword,
         "bob",
         "s3cret pass"},
        {"an unknown method replaced by the user",
         Secured(9, "x"),
         {0},
         "",
         false,
         false,
         kSignInMailProgram,
         "x",
         ""},
        {"a user name of 199 characters",
         Secured(kSignInPassword),
         {-1, longest.c_str()},
         "Password",
         true,
         true,
         kSignInPassword,
         longest,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CProviderEditDlg dialog;
        dialog.SetProvider(c.record);
        std::vector<std::string> entries;
        std::string shown;
        bool userEnabled = false, passwordEnabled = false, masked = false;
        drive::OnNextModal([&](HWND dlg) {
            CComboBox* methods = ComboIn(dlg, res::IDC_SIGNIN_COMBO);
            for (int i = 0; i < methods->GetCount(); ++i)
                entries.push_back(methods->GetLBText(i));
            shown = Chosen(dlg, res::IDC_SIGNIN_COMBO);
            Perform(dlg, c.steps);
            userEnabled = drive::IsEnabled(dlg, res::IDC_EDIT_USER_NAME);
            passwordEnabled = drive::IsEnabled(dlg, res::IDC_EDIT_PASSWORD);
            masked = EditIn(dlg, res::IDC_EDIT_PASSWORD)->IsPassword();
            drive::Click(dlg, IDOK);
        });
        ASSERT_EQ(IDOK, dialog.DoModal());
        EXPECT_EQ((std::vector<std::string>{"Mail program's own", "Password", "OAuth 2.0"}),
                  entries);
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ(c.userEnabled, userEnabled);
        EXPECT_EQ(c.passwordEnabled, passwordEnabled);
        EXPECT_TRUE(masked);
        EXPECT_EQ(c.wantSignIn, dialog.GetProvider().signIn);
        EXPECT_EQ(c.wantUser, dialog.GetProvider().userName);
        EXPECT_EQ(c.wantPassword, dialog.EnteredPassword());
        EXPECT_EQ(0u, boxes.Count());
    }
}

// A record with a sign-in, opened and closed with OK, comes back whole.
TEST_F(ProviderSignIn, AnUnchangedRecordWithASignInComesBackWhole) {
    Provider stored = OAuthRecord();
    stored.authorizationUrl = "https://login.example.com/authorize";
    stored.oauthScope = "mail offline_access";
    stored.storedName = "Office";
    stored.storedScope = 1;
    CProviderEditDlg dialog;
    dialog.SetProvider(stored);
    drive::OnNextModal([](HWND dlg) { drive::Click(dlg, IDOK); });
    ASSERT_EQ(IDOK, dialog.DoModal());
    ExpectSameProvider(stored, dialog.GetProvider());
    EXPECT_EQ("", dialog.EnteredPassword());
}

// A sign-in over a connection in the clear is refused with its reason and the
// focus on the security list, whatever the sign-in; a security the list does
// not know is never relayed in the clear and passes, and so does None for the
// mail program's own. A password sign-in needs a user name.
TEST_F(ProviderSignIn, RefusesASignInInTheClearAndAPasswordWithoutAUserName) {
    const struct {
        const char* name;
        Provider record;
        Steps steps;
        int focus;           // 0: accepted
        std::string message; // the box's text
    } cases[] = {
        {"password over None",
         Secured(kSignInPassword, "ann", kSecurityNone),
         {},
         res::IDC_SECURITY_COMBO,
         LoadResourceString(IDS_SIGNIN_IN_THE_CLEAR)},
        {"password chosen over None",
         Secured(kSignInMailProgram, "", kSecurityNone),
         {1, "ann"},
         res::IDC_SECURITY_COMBO,
         LoadResourceString(IDS_SIGNIN_IN_THE_CLEAR)},
        {"OAuth 2.0 over None",
         Secured(kSignInOAuth, "ann", kSecurityNone),
         {},
         res::IDC_SECURITY_COMBO,
         LoadResourceString(IDS_SIGNIN_IN_THE_CLEAR)},
        {"an unknown method over None",
         Secured(9, "", kSecurityNone),
         {},
         res::IDC_SECURITY_COMBO,
         LoadResourceString(IDS_SIGNIN_IN_THE_CLEAR)},
        {"the mail program's own over None",
         Secured(kSignInMailProgram, "", kSecurityNone),
         {},
         0,
         ""},
        {"password over an unknown security", Secured(kSignInPassword, "ann", 7), {}, 0, ""},
        {"password without a user name",
         Secured(kSignInPassword),
         {},
         res::IDC_EDIT_USER_NAME,
         LoadResourceString(IDS_MISSING_USER_NAME)},
        {"password with its user name cleared",
         Secured(kSignInPassword, "ann"),
         {-1, ""},
         res::IDC_EDIT_USER_NAME,
         LoadResourceString(IDS_MISSING_USER_NAME)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        CProviderEditDlg dialog;
        dialog.SetProvider(c.record);
        bool stayedOpen = false, focused = false;
        drive::OnNextModal([&](HWND dlg) {
            Perform(dlg, c.steps);
            drive::Click(dlg, IDOK);
            if (ui::driver::ModalWindow() != dlg)
                return;
            stayedOpen = true;
            focused = drive::HasFocus(dlg, c.focus);
            drive::Click(dlg, IDCANCEL);
        });
        const int result = dialog.DoModal();
        if (c.focus == 0) {
            EXPECT_EQ(IDOK, result);
            EXPECT_EQ(0u, boxes.Count());
            continue;
        }
        EXPECT_EQ(IDCANCEL, result);
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(focused);
        ASSERT_EQ(1u, boxes.Count());
        EXPECT_EQ(c.message, boxes.Boxes()[0].text);
        EXPECT_EQ(MB_ICONEXCLAMATION, boxes.Boxes()[0].style & MB_ICONMASK);
    }
}

// Once refused, choosing a secured kind lets the same sign-in through.
TEST_F(ProviderSignIn, ASignInRefusedInTheClearPassesOnceSecured) {
    CProviderEditDlg dialog;
    dialog.SetProvider(Secured(kSignInPassword, "ann", kSecurityNone));
    drive::OnNextModal([&](HWND dlg) {
        drive::Click(dlg, IDOK);
        ComboIn(dlg, res::IDC_SECURITY_COMBO)->ChooseByUser(int(kSecuritySslTls));
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(1u, boxes.Count());
    EXPECT_EQ(kSecuritySslTls, dialog.GetProvider().security);
    EXPECT_EQ(465u, dialog.GetProvider().port) << "587 is a usual port: it follows the security";
    EXPECT_EQ(kSignInPassword, dialog.GetProvider().signIn);
}

// The empty password field says that one is kept, and gives back nothing
// unless something is typed; a password typed before a refusal stays.
TEST_F(ProviderSignIn, AnEmptyPasswordFieldKeepsTheKeptPassword) {
    CProviderEditDlg dialog;
    dialog.SetProvider(Secured(kSignInPassword, "ann"));
    dialog.SetPasswordKept(true);
    std::string hint, text;
    drive::OnNextModal([&](HWND dlg) {
        hint = EditIn(dlg, res::IDC_EDIT_PASSWORD)->GetCueBanner();
        text = drive::Text(dlg, res::IDC_EDIT_PASSWORD);
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ("(kept in the keyring)", hint);
    EXPECT_EQ("", text);
    EXPECT_EQ("", dialog.EnteredPassword());

    dialog.SetProvider(Secured(kSignInPassword, "ann"));
    dialog.SetPasswordKept(false);
    drive::OnNextModal([&](HWND dlg) {
        hint = EditIn(dlg, res::IDC_EDIT_PASSWORD)->GetCueBanner();
        drive::SetText(dlg, res::IDC_EDIT_PASSWORD, "typed");
        drive::Click(dlg, IDOK);
    });
    ASSERT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ("", hint) << "nothing is kept";
    EXPECT_EQ("typed", dialog.EnteredPassword());
    dialog.SetProvider(Secured(kSignInPassword, "ann"));
    drive::OnNextModal([&](HWND dlg) {
        text = drive::Text(dlg, res::IDC_EDIT_PASSWORD);
        drive::Click(dlg, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ("typed", text) << "the page opens the dialog again after a refused name";
}

// Without a keyring the group says so where the password is entered, and
// offers the file: choosing it makes the file (0600 in a 0700 folder), and
// from then on the group names it and the kept password's hint says where.
TEST_F(ProviderSignIn, WithoutAKeyringTheFileCanBeChosenAndIsNamed) {
    const std::string file = secrets::FilePath();
    ASSERT_FALSE(secrets::FileChosen());
    CProviderEditDlg dialog;
    dialog.SetProvider(Secured(kSignInPassword, "ann"));
    std::string noteBefore, noteAfter;
    bool offered = false, offeredAfter = true, focusAfter = false;
    drive::OnNextModal([&](HWND dlg) {
        noteBefore = drive::Text(dlg, res::IDC_KEYRING_NOTE);
        offered = ::IsWindowVisible(drive::Control(dlg, res::IDC_SECRETS_FILE_BUTTON)) &&
                  drive::IsEnabled(dlg, res::IDC_SECRETS_FILE_BUTTON);
        drive::Click(dlg, res::IDC_SECRETS_FILE_BUTTON);
        noteAfter = drive::Text(dlg, res::IDC_KEYRING_NOTE);
        offeredAfter = ::IsWindowVisible(drive::Control(dlg, res::IDC_SECRETS_FILE_BUTTON));
        focusAfter = drive::HasFocus(dlg, res::IDC_EDIT_PASSWORD);
        drive::Click(dlg, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_EQ("No keyring is available to keep the password: start a Secret Service (GNOME "
              "Keyring, KeePassXC, KWallet) or keep it in a file only you can read.",
              noteBefore);
    EXPECT_TRUE(offered);
    EXPECT_EQ("No keyring is available: the password is kept in the file " + file +
                  ", which only you can read.",
              noteAfter);
    EXPECT_FALSE(offeredAfter);
    EXPECT_TRUE(focusAfter);
    EXPECT_EQ(0u, boxes.Count());
    struct stat info {};
    ASSERT_EQ(0, ::lstat(file.c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 07777);
    ASSERT_EQ(0, ::lstat(file.substr(0, file.rfind('/')).c_str(), &info));
    EXPECT_EQ(0700u, info.st_mode & 07777);

    // Opened again: the file is named at once, and a kept password's hint
    // says it is there.
    dialog.SetProvider(Secured(kSignInPassword, "ann"));
    dialog.SetPasswordKept(true);
    const Shown again = OpenAndLook(dialog);
    EXPECT_EQ(noteAfter, again.note);
    EXPECT_EQ("(kept in the file)", again.hint);
    EXPECT_FALSE(again.offered);
}

// A file that cannot be chosen (its folder a link to another place) is
// refused with a box of ours, and the offer stays.
TEST_F(ProviderSignIn, AFileThatCannotBeChosenIsSaidAndTheOfferStays) {
    const std::string file = secrets::FilePath();
    const std::string folder = file.substr(0, file.rfind('/'));
    const std::string elsewhere = testenv::PathIn("elsewhere/x");
    ASSERT_EQ(0, ::symlink(elsewhere.substr(0, elsewhere.rfind('/')).c_str(), folder.c_str()));
    ASSERT_FALSE(secrets::FileChosen());
    CProviderEditDlg dialog;
    dialog.SetProvider(Secured(kSignInPassword, "ann"));
    bool offered = false;
    drive::OnNextModal([&](HWND dlg) {
        drive::Click(dlg, res::IDC_SECRETS_FILE_BUTTON);
        offered = ::IsWindowVisible(drive::Control(dlg, res::IDC_SECRETS_FILE_BUTTON));
        drive::Click(dlg, IDCANCEL);
    });
    dialog.DoModal();
    ASSERT_EQ(1u, boxes.Count());
    const std::string prefix = "The file for the passwords could not be made: ";
    EXPECT_EQ(prefix, boxes.Boxes()[0].text.substr(0, prefix.size()));
    EXPECT_GT(boxes.Boxes()[0].text.size(), prefix.size()) << "it says why";
    EXPECT_TRUE(offered);
}

// Where a keyring answers, the group says nothing of files and offers none.
TEST(ProviderSignInWithKeyring, AKeyringNeedsNoNoteAndNoFile) {
    testkeyring::PrivateKeyring keyring;
    MessageBoxAnswerer boxes;
    CProviderEditDlg dialog;
    dialog.SetProvider(Secured(kSignInPassword, "ann"));
    dialog.SetPasswordKept(true);
    const Shown shown = OpenAndLook(dialog);
    EXPECT_EQ("", shown.note);
    EXPECT_EQ("(kept in the keyring)", shown.hint);
    EXPECT_FALSE(shown.offered);
    EXPECT_FALSE(secrets::FileChosen());
}

} // namespace
