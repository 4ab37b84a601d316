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
#pragma once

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

    CProviderEditDlg();
    ~CProviderEditDlg() override;

    // record := a copy of provider; every dialog field from it.
    void SetProvider(const Provider& provider);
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

    std::string dunInitial; // the record's connection, until the combo is filled
    Provider record;        // the record given to SetProvider
};
