// CProviderEditDlg: the provider dialog, its field checks, the enabling of
// the auto-select and sign-in fields, the port that goes with a connection
// security, and where a password can be kept.
#include "config/CProviderEditDlg.h"

#include "General/KySet.h"
#include "General/KyString.h"
#include "config/FieldPatterns.h"
#include "platform/keyring/Secrets.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CWinApp.h"
#include "providers/DialUp.h"
#include "res/SetupResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>

namespace {

// The entries of the security list; an entry's position is the record's value.
const char* const kSecurityEntries[] = {"None", "SSL/TLS", "STARTTLS"};
constexpr int kSecurityEntryCount = int(sizeof kSecurityEntries / sizeof kSecurityEntries[0]);

// The usual port of a security kind, or empty for a kind this dialog does not
// list.
std::string UsualPort(int security) {
    switch (security) {
    case int(kSecurityNone):
        return "25";
    case int(kSecuritySslTls):
        return "465";
    case int(kSecurityStartTls):
        return "587";
    default:
        return std::string();
    }
}

// The text without the blanks around it.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether the port field holds nothing, or one of the usual ports (25, 465,
// 587; leading zeros and blanks around it allowed, as the number check allows
// them): then it was not chosen for this provider, and follows the security.
bool IsUsualPortText(const std::string& text) {
    std::string digits = Trimmed(text);
    if (digits.empty())
        return true;
    if (digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    digits.erase(0, digits.find_first_not_of('0'));
    return digits == "25" || digits == "465" || digits == "587";
}

// Overwrites a typed secret before its memory is given back.
void Wipe(std::string& secret) {
    std::fill(secret.begin(), secret.end(), '\0');
    secret.clear();
}

} // namespace

// A method added later is one more entry here.
const CProviderEditDlg::SignInEntry CProviderEditDlg::kSignInEntries[] = {
    {"Mail program's own", kSignInMailProgram},
    {"Password", kSignInPassword},
};
const int CProviderEditDlg::kSignInEntryCount =
    int(sizeof kSignInEntries / sizeof kSignInEntries[0]);

const char CProviderEditDlg::kNameWithBackslash[] =
    "A provider name cannot contain a backslash (\\).  Please use a different name.";

BEGIN_MESSAGE_MAP(CProviderEditDlg, CDialog)
    MapCommand(res::IDC_RULE_DIALUP, &CProviderEditDlg::OnRuleChoice),
        MapCommand(res::IDC_RULE_PARAMETERS, &CProviderEditDlg::OnRuleChoice),
        MapControl(CBN_SELCHANGE, res::IDC_SECURITY_COMBO, &CProviderEditDlg::OnSecurityChoice),
        MapControl(CBN_SELCHANGE, res::IDC_SIGNIN_COMBO, &CProviderEditDlg::OnSignInChoice),
        MapCommand(res::IDC_SECRETS_FILE_BUTTON, &CProviderEditDlg::OnChooseSecretsFile),
END_MESSAGE_MAP()

CProviderEditDlg::CProviderEditDlg() : CDialog(res::ProviderEditTemplate()) {}

CProviderEditDlg::~CProviderEditDlg() {
    Wipe(passwordText);
}

void CProviderEditDlg::SetProvider(const Provider& provider) {
    record = provider;
    nameText = record.name;
    serverText = record.server;
    portValue = record.port;
    ruleChoice = record.autoSelType;
    dunInitial = record.dunConnection;
    domainText = record.domain;
    netblockText = record.netblock;
    blockSizeValue = record.netblockSize;
    scopeChoice = record.scope;
    securityChoice = record.security < DWORD(kSecurityEntryCount) ? int(record.security) : -1;
    signInChoice = -1;
    for (int i = 0; i < kSignInEntryCount; ++i)
        if (kSignInEntries[i].method == record.signIn)
            signInChoice = i;
    userNameText = record.userName;
}

Provider CProviderEditDlg::GetProvider() const {
    Provider result(record);
    result.name = nameText;
    result.server = serverText;
    result.port = portValue;
    result.autoSelType = ruleChoice;
    result.dunConnection = dunText;
    result.domain = domainText;
    result.netblock = netblockText;
    result.netblockSize = blockSizeValue;
    result.scope = scopeChoice;
    if (securityChoice >= 0) // else the record's own value, which the list does not show
        result.security = DWORD(securityChoice);
    if (signInChoice >= 0) // else the record's own method, likewise
        result.signIn = kSignInEntries[signInChoice].method;
    result.userName = userNameText;
    return result;
}

BOOL CProviderEditDlg::OnInitDialog() {
    // The base exchange binds the member controls first; the values go into
    // the controls once the combo holds its entries.
    CDialog::OnInitDialog();
    KySet<KyString> names;
    GetDialUpEntryNames(names);
    for (int i = 0; i < names.GetSize(); ++i)
        dunCombo.AddString(names.GetAt(i).Text());
    for (const char* entry : kSecurityEntries)
        securityCombo.AddString(entry);
    for (const SignInEntry& entry : kSignInEntries)
        signInCombo.AddString(entry.text);
    dunText = dunInitial;
    UpdateData(FALSE);
    ShowWhereSecretsGo();
    return TRUE; // the focus goes to the first field, Name
}

void CProviderEditDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, res::IDC_DOMAIN_LABEL, domainLabel);
    DDX_Control(dx, res::IDC_NETBLOCK_LABEL, ipBlockLabel);
    DDX_Control(dx, res::IDC_DUN_COMBO, dunCombo);
    DDX_Control(dx, res::IDC_EDIT_DOMAIN, domainEdit);
    DDX_Control(dx, res::IDC_EDIT_NETBLOCK, ipBlockEdit);
    DDX_Control(dx, res::IDC_EDIT_BLOCK_SIZE, blockSizeEdit);
    DDX_Control(dx, res::IDC_SECURITY_COMBO, securityCombo);
    DDX_Control(dx, res::IDC_SIGNIN_COMBO, signInCombo);
    DDX_Control(dx, res::IDC_EDIT_PASSWORD, passwordEdit);
    DDX_Control(dx, res::IDC_SECRETS_FILE_BUTTON, fileButton);

    DDX_Text(dx, res::IDC_EDIT_NAME, nameText);
    DDV_MaxChars(dx, nameText, kMaxFieldChars);
    if (dx->m_bSaveAndValidate && nameText.empty()) {
        AppMessageBox(LoadResourceString(IDS_MISSING_PROVIDER_NAME), MB_ICONEXCLAMATION);
        dx->Fail();
    }
    // The name is the name of the provider's key in the store, where a
    // backslash separates keys: "Home\Work" would be stored as a key Work
    // inside a key Home, and the provider would come back as Home without its
    // values.
    if (dx->m_bSaveAndValidate && nameText.find('\\') != std::string::npos) {
        AppMessageBox(kNameWithBackslash, MB_ICONEXCLAMATION);
        dx->Fail();
    }

    DDX_Text(dx, res::IDC_EDIT_SERVER, serverText);
    // Blanks around a name pasted in are not part of it.
    if (dx->m_bSaveAndValidate)
        serverText = Trimmed(serverText);
    DDV_MaxChars(dx, serverText, kMaxFieldChars);
    // A name, or an IPv6 address (bare or in brackets); a dotted IPv4 address
    // has the shape of a name.
    if (dx->m_bSaveAndValidate && !fieldpattern::IsServerText(serverText)) {
        AppMessageBox(LoadResourceString(IDS_INVALID_HOSTNAME), MB_ICONEXCLAMATION);
        dx->Fail();
    }

    DDX_Text(dx, res::IDC_EDIT_PORT, portValue);
    DDV_MinMaxUInt(dx, portValue, 1, 65535);

    // The domain and block fields are checked whichever rule is chosen, so one
    // of them can be refused while it is disabled (a stored record with the
    // dial-up connection rule and a malformed domain). A disabled field could
    // neither take the focus nor be corrected, and the rule buttons run the
    // same checks, so the refused field is made editable.
    ExchangePortRuleField(dx, domainEdit, [&] {
        DDX_Text(dx, res::IDC_EDIT_DOMAIN, domainText);
        DDV_MaxChars(dx, domainText, kMaxFieldChars);
        DDV_FieldPattern(dx, domainText, fieldpattern::kHostName, IDS_INVALID_DOMAIN, false);
    });
    ExchangePortRuleField(dx, ipBlockEdit, [&] {
        DDX_Text(dx, res::IDC_EDIT_NETBLOCK, netblockText);
        DDV_MaxChars(dx, netblockText, kMaxFieldChars);
        // An IPv6 prefix (its length goes in the size field) has a help text of
        // its own.
        if (netblockText.find(':') != std::string::npos) {
            if (dx->m_bSaveAndValidate && !fieldpattern::IsIpv6Address(netblockText, false)) {
                AppMessageBox(LoadResourceString(IDS_INVALID_NETBLOCK6), MB_ICONEXCLAMATION);
                dx->Fail();
            }
        } else {
            DDV_FieldPattern(dx, netblockText, fieldpattern::kNetblock, IDS_INVALID_NETBLOCK,
                             false);
        }
    });
    ExchangePortRuleField(dx, blockSizeEdit, [&] {
        DDX_Text(dx, res::IDC_EDIT_BLOCK_SIZE, blockSizeValue);
        // 0 matches every address; an IPv6 block may be up to 128 bits long.
        DDV_MinMaxUInt(dx, blockSizeValue, 0,
                       netblockText.find(':') != std::string::npos ? 128 : 32);
    });

    DDX_Radio(dx, res::IDC_RULE_DIALUP, ruleChoice);
    DDX_CBString(dx, res::IDC_DUN_COMBO, dunText);
    DDX_Radio(dx, res::IDC_SCOPE_SHARED, scopeChoice);
    DDX_CBIndex(dx, res::IDC_SECURITY_COMBO, securityChoice);

    DDX_CBIndex(dx, res::IDC_SIGNIN_COMBO, signInChoice);
    const DWORD signIn = signInChoice >= 0 ? kSignInEntries[signInChoice].method : record.signIn;
    DDX_Text(dx, res::IDC_EDIT_USER_NAME, userNameText);
    DDV_MaxChars(dx, userNameText, kMaxFieldChars);
    if (dx->m_bSaveAndValidate && signIn == kSignInPassword && userNameText.empty()) {
        AppMessageBox(LoadResourceString(IDS_MISSING_USER_NAME), MB_ICONEXCLAMATION);
        dx->Fail();
    }
    DDX_Text(dx, res::IDC_EDIT_PASSWORD, passwordText);
    // The relay would send the login over a connection anybody on the way
    // can read. A security the list does not know is never relayed in the
    // clear, so only None is refused.
    const DWORD security = securityChoice >= 0 ? DWORD(securityChoice) : record.security;
    if (dx->m_bSaveAndValidate && signIn != kSignInMailProgram && security == kSecurityNone) {
        AppMessageBox(LoadResourceString(IDS_SIGNIN_IN_THE_CLEAR), MB_ICONEXCLAMATION);
        dx->PrepareCtrl(res::IDC_SECURITY_COMBO);
        dx->Fail();
    }

    ApplyEnablingRule();
    ApplySignInEnabling(signInChoice);
}

void CProviderEditDlg::ExchangePortRuleField(CDataExchange* dx, CEdit& edit,
                                             const std::function<void()>& exchange) {
    try {
        exchange();
    } catch (...) {
        // The exchange failed on this field: its message has been shown.
        if (dx->m_bSaveAndValidate && !edit.IsWindowEnabled()) {
            EnablePortRuleFields(TRUE);
            edit.SetFocus();
            edit.SetSel(0, -1);
        }
        throw;
    }
}

void CProviderEditDlg::OnRuleChoice() {
    // A failed exchange stops before the rule choice is read, so the enabling
    // keeps following the previous choice until the fields are valid.
    UpdateData(TRUE);
    ApplyEnablingRule();
}

void CProviderEditDlg::OnSecurityChoice() {
    // Only the port field is touched: the other fields are checked at OK.
    const std::string usual = UsualPort(securityCombo.GetCurSel());
    if (!usual.empty() && IsUsualPortText(GetDlgItemText(res::IDC_EDIT_PORT)))
        SetDlgItemText(res::IDC_EDIT_PORT, usual);
}

void CProviderEditDlg::ApplyEnablingRule() {
    const BOOL byPort = ruleChoice == 1;
    dunCombo.EnableWindow(!byPort);
    EnablePortRuleFields(byPort);
}

void CProviderEditDlg::EnablePortRuleFields(BOOL enable) {
    domainLabel.EnableWindow(enable);
    ipBlockLabel.EnableWindow(enable);
    domainEdit.EnableWindow(enable);
    ipBlockEdit.EnableWindow(enable);
    blockSizeEdit.EnableWindow(enable);
}

void CProviderEditDlg::OnSignInChoice() {
    ApplySignInEnabling(signInCombo.GetCurSel());
}

void CProviderEditDlg::ApplySignInEnabling(int choice) {
    const DWORD method = choice >= 0 ? kSignInEntries[choice].method : record.signIn;
    const BOOL named = method != kSignInMailProgram;
    const BOOL password = method == kSignInPassword;
    GetDlgItem(res::IDC_USER_NAME_LABEL)->EnableWindow(named);
    GetDlgItem(res::IDC_EDIT_USER_NAME)->EnableWindow(named);
    GetDlgItem(res::IDC_PASSWORD_LABEL)->EnableWindow(password);
    passwordEdit.EnableWindow(password);
    fileButton.EnableWindow(password);
}

void CProviderEditDlg::ShowWhereSecretsGo() {
    // Asked each time the dialog opens: a keyring may have started or
    // stopped since the last time.
    const bool keyring = secrets::ServiceAvailable();
    const bool file = !keyring && secrets::FileChosen();
    std::string note;
    if (file)
        note = FormatResourceString(IDS_SECRETS_IN_FILE, secrets::FilePath());
    else if (!keyring)
        note = LoadResourceString(IDS_NO_KEYRING);
    SetDlgItemText(res::IDC_KEYRING_NOTE, note);
    fileButton.ShowWindow(!keyring && !file ? SW_SHOW : SW_HIDE);
    std::string hint;
    if (passwordKept)
        hint = LoadResourceString(file ? IDS_PASSWORD_IN_FILE : IDS_PASSWORD_IN_KEYRING);
    passwordEdit.SetCueBanner(hint);
}

void CProviderEditDlg::OnChooseSecretsFile() {
    const secrets::Result chosen = secrets::ChooseFile();
    if (!chosen.Ok()) {
        AppMessageBox(FormatResourceString(IDS_SECRETS_FILE_FAILED, chosen.detail),
                      MB_ICONEXCLAMATION);
        return;
    }
    ShowWhereSecretsGo();
    passwordEdit.SetFocus();
}
