// The provider dialog's OAuth 2.0 fields: shown in place of the password
// while the method is OAuth 2.0; loaded from the record and given back; the
// profiles filling the endpoints and the scope, which stay editable; the
// checks at OK (client id and token URL required, endpoints https or http to
// 127.0.0.1 only); and "Sign in..." end to end with the test authorization
// server and the browser stand-in, the dialog live while the browser works,
// the status line following, a refused consent shown as the server said it.
#include "config/CProviderEditDlg.h"
#include "platform/keyring/Secrets.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/WindowApi.h"
#include "providers/OAuthProfiles.h"
#include "res/SetupResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"
#include "tests/config/DialogDriver.h"
#include "tests/oauth/OAuthFixtures.h"
#include "tests/support/MessageBoxAnswerer.h"
#include "tests/support/ProviderRecords.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testproviders::ProviderRecord;

constexpr int kOAuthEdits[] = {res::IDC_EDIT_AUTH_URL, res::IDC_EDIT_TOKEN_URL,
                               res::IDC_EDIT_DEVICE_URL, res::IDC_EDIT_OAUTH_SCOPE,
                               res::IDC_EDIT_CLIENT_ID};

Provider OAuthProvider(const std::string& tokenUrl = "https://login.example.com/token",
                       const std::string& clientId = "my-client") {
    Provider record = ProviderRecord("Cloud")
                          .Server("smtp.example.com")
                          .Port(587)
                          .Scope(1)
                          .Security(kSecurityStartTls)
                          .SignIn(kSignInOAuth, "ann@example.com");
    record.oauthProfile = kOAuthProfileCustom;
    record.authorizationUrl = "https://login.example.com/authorize";
    record.tokenUrl = tokenUrl;
    record.deviceUrl = "";
    record.oauthScope = "mail offline_access";
    record.clientId = clientId;
    return record;
}

CComboBox* ComboIn(HWND dlg, int id) {
    return static_cast<CComboBox*>(CWnd::FromHandle(drive::Control(dlg, id)));
}

std::string Chosen(HWND dlg, int id) {
    CComboBox* combo = ComboIn(dlg, id);
    return combo->GetCurSel() == CB_ERR ? "" : combo->GetLBText(combo->GetCurSel());
}

bool Visible(HWND dlg, int id) {
    return ::IsWindowVisible(drive::Control(dlg, id));
}

std::vector<std::string> EditTexts(HWND dlg) {
    std::vector<std::string> texts;
    for (const int id : kOAuthEdits)
        texts.push_back(drive::Text(dlg, id));
    return texts;
}

std::vector<std::string> ProviderTexts(const Provider& p) {
    return {p.authorizationUrl, p.tokenUrl, p.deviceUrl, p.oauthScope, p.clientId};
}

// Runs the dialog on record with steps inside it, then OK; the dialog's end.
int RunWithSteps(CProviderEditDlg& dialog, const Provider& record,
                 const std::function<void(HWND)>& steps) {
    dialog.SetProvider(record);
    drive::OnNextModal([&](HWND dlg) {
        steps(dlg);
        drive::Click(dlg, IDOK);
        if (ui::driver::ModalWindow() == dlg)
            drive::Click(dlg, IDCANCEL);
    });
    return dialog.DoModal();
}

class ProviderOAuth : public ::testing::Test {
protected:
    MessageBoxAnswerer boxes;
};

// The OAuth 2.0 fields are shown for that method only, in place of the
// password; they are loaded from the record and come back as edited, and a
// record keeps them while another method is chosen.
TEST_F(ProviderOAuth, TheFieldsFollowTheMethodAndComeBackAsEdited) {
    const struct {
        const char* name;
        Provider record;
        int choose; // the method entry the user picks, -1 none
        bool oauthShown;
    } cases[] = {
        {"an OAuth 2.0 provider", OAuthProvider(), -1, true},
        {"a password provider",
         ProviderRecord("P")
             .Server("s.example.com")
             .Port(587)
             .Security(kSecurityStartTls)
             .SignIn(kSignInPassword, "ann"),
         -1, false},
        {"OAuth 2.0 chosen for a password provider", OAuthProvider(), 1, false},
        {"the mail program's own", OAuthProvider(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Provider record = c.record;
        if (c.choose == 1)
            record.signIn = kSignInPassword;
        std::vector<std::string> shown;
        bool oauthShown = false, passwordShown = false, statusShown = false;
        std::string profile;
        CProviderEditDlg dialog;
        const int end = RunWithSteps(dialog, record, [&](HWND dlg) {
            if (c.choose == 1)
                ComboIn(dlg, res::IDC_SIGNIN_COMBO)->ChooseByUser(2); // back to OAuth 2.0
            else if (c.choose == 0)
                ComboIn(dlg, res::IDC_SIGNIN_COMBO)->ChooseByUser(0);
            shown = EditTexts(dlg);
            profile = Chosen(dlg, res::IDC_OAUTH_PROFILE_COMBO);
            oauthShown = Visible(dlg, res::IDC_EDIT_CLIENT_ID) &&
                         Visible(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON) &&
                         Visible(dlg, res::IDC_OAUTH_PROFILE_COMBO);
            passwordShown = Visible(dlg, res::IDC_EDIT_PASSWORD);
            statusShown = Visible(dlg, res::IDC_OAUTH_STATUS);
            if (oauthShown) {
                drive::SetText(dlg, res::IDC_EDIT_OAUTH_SCOPE, "https://mail.test/ offline_access");
                drive::SetText(dlg, res::IDC_EDIT_CLIENT_ID, "edited-client");
            }
        });
        ASSERT_EQ(IDOK, end);
        EXPECT_EQ(ProviderTexts(record), shown);
        EXPECT_EQ(record.oauthProfile, profile);
        const bool wantShown = c.oauthShown || c.choose == 1;
        EXPECT_EQ(wantShown, oauthShown);
        EXPECT_EQ(wantShown, statusShown);
        EXPECT_EQ(!wantShown, passwordShown);
        const Provider got = dialog.GetProvider();
        if (wantShown) {
            EXPECT_EQ(kSignInOAuth, got.signIn);
            EXPECT_EQ("https://mail.test/ offline_access", got.oauthScope);
            EXPECT_EQ("edited-client", got.clientId);
        } else {
            EXPECT_EQ(ProviderTexts(record), ProviderTexts(got));
        }
        EXPECT_EQ(record.tokenUrl, got.tokenUrl);
        EXPECT_EQ(0u, boxes.Count());
    }
}

// A named profile fills the endpoints and the scope, Custom empties them; the
// client id stays, and the filled fields can still be changed.
TEST_F(ProviderOAuth, AProfileFillsItsEndpointsAndTheFieldsStayEditable) {
    for (const OAuthProfile& profile : OAuthProfiles()) {
        SCOPED_TRACE(profile.name);
        const int index = int(&profile - OAuthProfiles().data());
        std::vector<std::string> filled;
        CProviderEditDlg dialog;
        const int end = RunWithSteps(dialog, OAuthProvider(), [&](HWND dlg) {
            ComboIn(dlg, res::IDC_OAUTH_PROFILE_COMBO)->ChooseByUser(index);
            filled = EditTexts(dlg);
            // Custom needs its token URL back; the others take an edit.
            drive::SetText(dlg, res::IDC_EDIT_TOKEN_URL, "https://token.example.net/t");
        });
        ASSERT_EQ(IDOK, end);
        EXPECT_EQ((std::vector<std::string>{profile.authorizationUrl, profile.tokenUrl,
                                            profile.deviceUrl, profile.scope, "my-client"}),
                  filled);
        const Provider got = dialog.GetProvider();
        EXPECT_EQ(profile.name, got.oauthProfile);
        EXPECT_EQ("https://token.example.net/t", got.tokenUrl);
        EXPECT_EQ(profile.scope, got.oauthScope);
    }
    EXPECT_EQ(0u, boxes.Count());
    const OAuthProfile* microsoft = FindOAuthProfile("Microsoft 365");
    ASSERT_NE(nullptr, microsoft);
    EXPECT_STREQ("https://outlook.office.com/SMTP.Send offline_access", microsoft->scope);
    EXPECT_STREQ("https://mail.google.com/", FindOAuthProfile("Google")->scope);
}

// OK refuses an OAuth 2.0 provider without a client id or a token URL, or
// with an endpoint that is neither https nor http to 127.0.0.1: its message,
// the focus on the field. The same fields pass for another method.
TEST_F(ProviderOAuth, RefusesAMissingClientIdOrTokenUrlAndAnInsecureEndpoint) {
    const std::string notHttps = "The address %1 is not an https address: Corvex sends a sign-in "
                                 "only over https (plain http only to 127.0.0.1).";
    auto insecure = [&](const std::string& url) {
        std::string text = notHttps;
        return text.replace(text.find("%1"), 2, url);
    };
    const struct {
        const char* name;
        int field;
        std::string text;
        int focus; // 0: accepted
        std::string message;
    } cases[] = {
        {"no client id", res::IDC_EDIT_CLIENT_ID, "", res::IDC_EDIT_CLIENT_ID,
         "Please enter the client id of your own registration with the provider (a desktop app, "
         "or public client, with the redirect http://127.0.0.1; see Help)."},
        {"no token URL", res::IDC_EDIT_TOKEN_URL, "", res::IDC_EDIT_TOKEN_URL,
         "Please enter the provider's token URL."},
        {"a token URL over http", res::IDC_EDIT_TOKEN_URL, "http://login.example.com/token",
         res::IDC_EDIT_TOKEN_URL, insecure("http://login.example.com/token")},
        {"an authorization URL over http to another host", res::IDC_EDIT_AUTH_URL,
         "http://127.0.0.2/authorize", res::IDC_EDIT_AUTH_URL,
         insecure("http://127.0.0.2/authorize")},
        {"a device URL that is no URL", res::IDC_EDIT_DEVICE_URL, "login.example.com/device",
         res::IDC_EDIT_DEVICE_URL, insecure("login.example.com/device")},
        {"http to 127.0.0.1", res::IDC_EDIT_TOKEN_URL, "http://127.0.0.1:8080/token", 0, ""},
        {"an empty device URL", res::IDC_EDIT_DEVICE_URL, "", 0, ""},
        {"an empty authorization URL (the device grant needs none)", res::IDC_EDIT_AUTH_URL, "", 0,
         ""},
    };
    for (const auto& c : cases) {
        for (const bool oauth : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (oauth ? "" : ", with the password method"));
            boxes.Clear();
            bool focused = false;
            CProviderEditDlg dialog;
            const int end = RunWithSteps(dialog, OAuthProvider(), [&](HWND dlg) {
                drive::SetText(dlg, c.field, c.text);
                if (!oauth)
                    ComboIn(dlg, res::IDC_SIGNIN_COMBO)->ChooseByUser(1);
                if (c.focus == 0 || !oauth)
                    return;
                drive::Click(dlg, IDOK);
                focused = ui::driver::ModalWindow() == dlg && drive::HasFocus(dlg, c.focus) &&
                          drive::IsAllSelected(dlg, c.focus);
            });
            if (c.focus == 0 || !oauth) {
                EXPECT_EQ(IDOK, end);
                EXPECT_EQ(0u, boxes.Count());
                continue;
            }
            EXPECT_EQ(IDCANCEL, end);
            EXPECT_TRUE(focused);
            ASSERT_GE(boxes.Count(), 1u);
            EXPECT_EQ(c.message, boxes.Boxes()[0].text);
            EXPECT_EQ(MB_ICONEXCLAMATION, boxes.Boxes()[0].style & MB_ICONMASK);
        }
    }
}

// "Sign in..." end to end: the authorization server of the tests, the browser
// stand-in as the desktop's opener, the keyring of the test's own.
class ProviderOAuthSignIn : public ProviderOAuth {
protected:
    Provider AtServer() const {
        Provider record = OAuthProvider(server.Url("/token"), oauthtest::kClientId);
        record.authorizationUrl = server.Url("/authorize");
        record.deviceUrl = server.Url("/device");
        return record;
    }
    static std::string Status(HWND dlg) { return drive::Text(dlg, res::IDC_OAUTH_STATUS); }
    // The refresh token the keyring keeps under the user list's key name.
    static std::string KeptUnder(const std::string& key) {
        oauth::Client client;
        client.provider = key;
        return oauthtest::KeptRefreshToken(client);
    }

    // Opens the dialog on record, presses "Sign in..." after steps, waits for
    // the status to leave "Waiting ..." while the dialog's loop runs, then
    // cancels the dialog. What the status said before, while and after.
    struct Seen {
        std::string before, during, after;
        bool buttonOffWhileWaiting = false, buttonOnAfter = false, finished = false;
    };
    Seen SignInThroughDialog(CProviderEditDlg& dialog, const Provider& record,
                             const std::function<void(HWND)>& steps = {}) {
        Seen seen;
        dialog.SetProvider(record);
        drive::OnNextModal([&](HWND dlg) {
            seen.before = Status(dlg);
            if (steps)
                steps(dlg);
            drive::Click(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON);
            seen.during = Status(dlg);
            seen.buttonOffWhileWaiting = !drive::IsEnabled(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON);
            seen.finished = ui::driver::RunUntil(
                [&] { return drive::IsEnabled(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON); }, 60000);
            seen.after = Status(dlg);
            seen.buttonOnAfter = drive::IsEnabled(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON);
            drive::Click(dlg, IDCANCEL);
        });
        dialog.DoModal();
        return seen;
    }

    oauthtest::AuthServer server;
};

// The status goes from "Not signed in" to "Signed in as ..." (the id_token's
// account, else the user name); the refresh token is in the keyring under the
// secrets' home, the client secret typed is kept with it (the server requires
// it), and the dialog was live throughout (its loop took the worker's end).
TEST_F(ProviderOAuthSignIn, SignInThroughTheBrowserUpdatesTheStatusLine) {
    const struct {
        const char* name;
        std::string idEmail, clientSecret, home;
        std::string status;
    } cases[] = {
        {"the user name as the account", "", "", "", "Signed in as ann@example.com"},
        {"the id_token's account, a client secret, a home of its own", "bob@example.org",
         "s3cret-client", "\\new\\1", "Signed in as bob@example.org"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> config;
        if (!c.idEmail.empty())
            config["id_email"] = c.idEmail;
        if (!c.clientSecret.empty())
            config["client_secret"] = c.clientSecret;
        server.Configure(config);
        oauthtest::Browser browser;
        const int codesBefore = server.Count("code_calls");
        CProviderEditDlg dialog;
        if (!c.home.empty())
            dialog.SetSecretsHome(secrets::List::User, c.home);
        const Seen seen = SignInThroughDialog(dialog, AtServer(), [&](HWND dlg) {
            drive::SetText(dlg, res::IDC_EDIT_CLIENT_SECRET, c.clientSecret);
        });
        const std::string key = c.home.empty() ? "Cloud" : c.home;
        EXPECT_EQ("Not signed in", seen.before);
        EXPECT_EQ("Waiting for the browser: finish the sign-in there.", seen.during);
        EXPECT_TRUE(seen.buttonOffWhileWaiting);
        ASSERT_TRUE(seen.finished);
        EXPECT_EQ(c.status, seen.after);
        EXPECT_TRUE(seen.buttonOnAfter);
        EXPECT_EQ(0u, boxes.Count());
        EXPECT_EQ(std::vector<std::string>{"200"}, browser.Logged("status"));
        EXPECT_TRUE(dialog.SignedIn());
        EXPECT_EQ(key, dialog.SignedInName());
        EXPECT_EQ(server.Value("refresh_token"), KeptUnder(key));
        std::string secret;
        const secrets::Result kept =
            secrets::Lookup({secrets::List::User, key, secrets::kClientSecret}, secret, false);
        EXPECT_EQ(c.clientSecret.empty() ? secrets::Status::NotFound : secrets::Status::Ok,
                  kept.status);
        EXPECT_EQ(c.clientSecret, secret);
        EXPECT_EQ(codesBefore + 1, server.Count("code_calls"));
        secrets::RemoveProvider(secrets::List::User, key);
        server.Configure({});
    }
}

// A refused consent: the box gives the server's error as it came, the status
// stays what it was, nothing is kept; a sign-in the dialog's checks refuse
// never reaches the browser.
TEST_F(ProviderOAuthSignIn, ARefusedConsentShowsTheServersErrorAndKeepsNothing) {
    server.Configure({{"authorize_error", "access_denied"}});
    oauthtest::Browser browser;
    CProviderEditDlg dialog;
    const Seen seen = SignInThroughDialog(dialog, AtServer());
    ASSERT_TRUE(seen.finished);
    EXPECT_EQ("Not signed in", seen.after);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ("The sign-in did not succeed: access_denied: The user said no.",
              boxes.Boxes()[0].text);
    EXPECT_FALSE(dialog.SignedIn());
    EXPECT_EQ("", KeptUnder("Cloud"));
    EXPECT_EQ(0, server.Count("code_calls"));

    boxes.Clear();
    Provider noClient = AtServer();
    noClient.clientId.clear();
    dialog.SetProvider(noClient);
    bool stayed = false;
    drive::OnNextModal([&](HWND dlg) {
        drive::Click(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON);
        stayed = drive::IsEnabled(dlg, res::IDC_OAUTH_SIGN_IN_BUTTON) &&
                 drive::HasFocus(dlg, res::IDC_EDIT_CLIENT_ID);
        drive::Click(dlg, IDCANCEL);
    });
    dialog.DoModal();
    EXPECT_TRUE(stayed);
    ASSERT_EQ(1u, boxes.Count());
    EXPECT_EQ(LoadResourceString(IDS_MISSING_CLIENT_ID), boxes.Boxes()[0].text);
}

} // namespace
