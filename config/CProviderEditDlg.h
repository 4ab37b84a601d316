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
#pragma once

#include "platform/ui/CButton.h"
#include "platform/ui/CComboBox.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/CEdit.h"
#include "platform/ui/CStatic.h"
#include "providers/Provider.h"

#include <functional>
#include <string>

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
    ~CProviderEditDlg() override; // the typed password is wiped

    // record := a copy of provider; every dialog field from it but the
    // password: a new dialog's is empty, and one typed at an earlier OK stays
    // (the page opens the dialog again on the same record after a refused
    // name). Use a new dialog for another provider.
    void SetProvider(const Provider& provider);
    // Whether a password of the record is kept (or waits for the sheet's OK).
    void SetPasswordKept(bool kept) { passwordKept = kept; }
    // The password typed at the last OK; empty when the field was left empty.
    const std::string& EnteredPassword() const { return passwordText; }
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
    // User name enabled unless the mail program signs in itself, password for
    // the password method only; the note and the file button follow where
    // secrets can be kept now.
    void ApplySignInEnabling(int choice);
    void ShowWhereSecretsGo();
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

    std::string dunInitial; // the record's connection, until the combo is filled
    Provider record;        // the record given to SetProvider
};
