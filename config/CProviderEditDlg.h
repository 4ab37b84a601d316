// CProviderEditDlg: the modal "Provider Information" dialog (template 130) in
// which one provider is entered or changed. The Providers page loads a record
// with SetProvider, runs the dialog and, after OK, takes the edited record back
// with GetProvider.
//
// Every field is checked before OK is let through, in control order; the first
// invalid one shows its message, gets the focus with its text selected, and the
// dialog stays open. All checks run whichever auto-select rule is chosen. The
// dial-up connection list is filled from the phonebook each time the dialog
// opens; a record whose connection is no longer in it opens with none chosen.
//
// The connection security list offers "None", "SSL/TLS" and "STARTTLS" (the
// record's security 0, 1, 2). Choosing one of the two secured kinds while the
// port is the plain default 25, or empty, puts in that kind's usual port (465
// or 587); any other port is the user's own and stays. A stored value the
// list does not know opens with nothing chosen and comes back as it was,
// unless the user chooses an entry.
//
// The "Sign-in" group: the method (the entries of kSignInEntries, in their
// order), the user name and the password. The dialog never reads a secret:
// the page tells it whether a password is kept, which the empty password
// field then says in its hint, and takes back what the user typed; a field
// left empty keeps the kept one. A method the list does not know is kept as
// read, as for the security list. A provider with a sign-in and the security
// None is refused at OK (the security list gets the focus): its login would go
// over the network in the clear. Where no keyring answers, the group says so
// and offers the file only the user can read; once that file keeps the
// secrets, the group names it.
//
// OAuth 2.0 (the third method) shows its own fields in place of the password:
// the profile (choosing a named one fills the endpoints and the scope, which
// stay editable), the authorization, token and device URLs, the scope, the
// client id of the user's own registration, an optional client secret (masked,
// kept like the password: pending until the sheet's OK, a field left empty
// keeps the kept one), "Sign in..." and the status line. OK refuses an OAuth
// provider without a client id or a token URL, and an endpoint that is neither
// https nor http to 127.0.0.1, as the sign-in itself would.
//
// "Sign in..." checks the whole dialog as OK does, then signs in with the
// values as entered, through the system browser, on a worker thread whose end
// is posted back, so the dialog stays live; the status line then follows. The
// refresh token it gets goes at once to the keyring, under the key where the
// provider's secrets are now (SetSecretsHome: the name and list it was last
// stored under, which OK moves to its new name and list with its other
// secrets; for a provider never stored, the name and list entered). Closing
// the dialog cancels a sign-in under way.
#pragma once

#include "platform/keyring/Secrets.h"
#include "platform/oauth/OAuth.h"
#include "platform/ui/CButton.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CStatic.h"
#include "providers/Provider.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class CProviderEditDlg : public CDialog {
public:
    // The longest text a field takes: the store reads texts back through a
    // 200-byte buffer, so a longer one would be lost at the next start.
    static constexpr int kMaxFieldChars = 199;
    // The message for a name with a backslash, which the store would take as
    // a path of two keys.
    static const char kNameWithBackslash[];

    // The entries of the sign-in list: what each says and the method it stands for.
    struct SignInEntry {
        const char* text;
        DWORD method;
    };
    static const SignInEntry kSignInEntries[];
    static const int kSignInEntryCount;

    CProviderEditDlg();
    ~CProviderEditDlg() override; // the typed secrets are wiped
    // Runs the dialog; a sign-in still under way when it closes is cancelled
    // and waited for before this returns.
    int DoModal() override;

    // record := a copy of provider; every dialog field from it but the
    // password: a new dialog's is empty, and one typed at an earlier OK stays
    // (the page opens the dialog again on the same record after a refused
    // name). Use a new dialog for another provider.
    void SetProvider(const Provider& provider);
    // Whether a password of the record is kept (or waits for the sheet's OK).
    void SetPasswordKept(bool kept) { passwordKept = kept; }
    // The password typed at the last OK; empty when the field was left empty.
    const std::string& EnteredPassword() const { return passwordText; }
    // Whether a client secret of the record is kept (or waits for OK), and
    // the one typed at the last OK (empty: the field was left empty).
    void SetClientSecretKept(bool kept) { clientSecretKept = kept; }
    const std::string& EnteredClientSecret() const { return clientSecretText; }
    // Where the record's secrets are in the keyring now; a name left empty
    // means nowhere yet, and a sign-in goes under the name and list entered.
    void SetSecretsHome(secrets::List list, const std::string& name);
    // Whether "Sign in..." succeeded since SetProvider, and the key it kept
    // the refresh token under.
    bool SignedIn() const { return signedIn; }
    secrets::List SignedInList() const { return signedInList; }
    const std::string& SignedInName() const { return signedInName; }

    // A copy of the record given to SetProvider with the dialog's fields put
    // in; sequence, storedName and storedScope come back as they went in.
    Provider GetProvider() const;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // 1039 or 1040 clicked: the whole exchange back from the controls, checks
    // included, then the enabling rule.
    void OnRuleChoice();
    // The user chose an entry of the security list (1052): the usual port of
    // a secured kind replaces a port field of 25 or blanks.
    void OnSecurityChoice();
    // Combo enabled for the dial-up connection rule, the domain and block
    // fields for the dial-up port rule.
    void ApplyEnablingRule();
    void EnablePortRuleFields(BOOL enable); // labels 1042, 1043, edits 1010, 1011, 1016
    // The user chose a sign-in method (1060): the fields it uses are enabled.
    void OnSignInChoice();
    // 1066 clicked: the file only the user can read is chosen.
    void OnChooseSecretsFile();
    // The method of sign-in list entry choice; the record's own for -1 (a
    // method the list does not know).
    DWORD MethodOf(int choice) const;
    // User name enabled unless the mail program signs in itself, password for
    // the password method only; the note and the file button follow where
    // secrets can be kept now.
    void ApplySignInEnabling(int choice);
    void ShowWhereSecretsGo();
    // The file buttons: the one of the method's rows, where the file is offered.
    void ShowFileOffer();
    // The user chose a profile (1081): its endpoints and scope fill the fields.
    void OnProfileChoice();
    // The long OAuth 2.0 fields scrolled to their starts.
    void ShowFieldStarts();
    // 1095 clicked: the dialog's values checked, then the browser sign-in on
    // a worker; OnSignInDone takes its result (posted to the window).
    void OnSignIn();
    LRESULT OnSignInDone(WPARAM, LPARAM);
    // Cancels a sign-in under way and waits for its worker.
    void StopSignIn();
    // Waits for the worker and takes its result (run must be set).
    oauth::SignInResult FinishSignIn();
    // The status line from the keyring and the token cache.
    void ShowSignInStatus();
    // The client the dialog's values make: the record with the fields put in,
    // its keyring key the secrets' home.
    oauth::Client DialogClient() const;
    // Runs the exchange of one field of the dial-up port rule; when its check
    // fails while the field is disabled, enables the rule's fields and puts the
    // focus on the field, its text selected, then lets the failure go on.
    void ExchangePortRuleField(CDataExchange* dx, CEdit& edit,
                               const std::function<void()>& exchange);

    DECLARE_MESSAGE_MAP()

private:
    CStatic domainLabel;     // 1042
    CStatic ipBlockLabel;    // 1043
    CComboBox dunCombo;      // 1041, the phonebook entries, sorted
    CEdit domainEdit;        // 1010
    CEdit ipBlockEdit;       // 1011
    CEdit blockSizeEdit;     // 1016
    CComboBox securityCombo; // 1052: None, SSL/TLS, STARTTLS, in this order
    CComboBox signInCombo;   // 1060: kSignInEntries, in their order
    CEdit passwordEdit;      // 1064
    CButton fileButton;      // 1066
    CComboBox profileCombo;  // 1081: OAuthProfiles(), in their order
    CEdit clientSecretEdit;  // 1094
    CButton signInButton;    // 1095
    CButton oauthFileButton; // 1098

    std::string nameText;        // 1008
    std::string serverText;      // 1003
    unsigned portValue = 0;      // 1004
    std::string domainText;      // 1010
    std::string netblockText;    // 1011
    unsigned blockSizeValue = 0; // 1016
    int ruleChoice = 0;          // radio group of 1039: 0 dial-up connection, 1 dial-up port
    std::string dunText;         // combo 1041: the chosen entry, empty for none
    int scopeChoice = 1;         // radio group of 1049: 0 shared, 1 user
    int securityChoice = 0;      // combo 1052: the entry chosen, -1 for none
    int signInChoice = 0;        // combo 1060: the entry chosen, -1 for none
    std::string userNameText;    // 1062
    std::string passwordText;    // 1064: what the user typed (never from a store)
    bool passwordKept = false;
    int profileChoice = -1;        // combo 1081: the profile chosen, -1 for none
    std::string authorizationText; // 1083
    std::string tokenText;         // 1085
    std::string deviceText;        // 1087
    std::string scopeText;         // 1089
    std::string clientIdText;      // 1091
    std::string clientSecretText;  // 1094: what the user typed (never from a store)
    bool clientSecretKept = false;
    bool keyringAnswers = true; // as ShowWhereSecretsGo found it
    bool fileKeeps = false;     // likewise: the file keeps the secrets

    // Where the record's secrets are now (empty name: nowhere yet).
    secrets::List homeList = secrets::List::User;
    std::string homeName;
    // The sign-in: its worker, its cancel flag and what it found (written by
    // the worker before it posts its end, read on the user-interface thread
    // after that message).
    struct SignInRun {
        std::atomic<bool> cancel{false};
        oauth::SignInResult result;
        oauth::Client client;
    };
    std::unique_ptr<SignInRun> run;
    std::thread worker;
    bool signedIn = false;
    secrets::List signedInList = secrets::List::User;
    std::string signedInName;

    std::string dunInitial; // the record's connection, until the combo is filled
    Provider record;        // the record given to SetProvider
};
