// CProviderEditDlg: the provider dialog, its field checks, the enabling of
// the auto-select fields and the port that goes with a connection security.
#include "config/CProviderEditDlg.h"

#include "General/KySet.h"
#include "General/KyString.h"
#include "config/FieldPatterns.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CWinApp.h"
#include "providers/DialUp.h"
#include "res/SetupResources.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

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

} // namespace

const char CProviderEditDlg::kNameWithBackslash[] =
    "A provider name cannot contain a backslash (\\).  Please use a different name.";

BEGIN_MESSAGE_MAP(CProviderEditDlg, CDialog)
    MapCommand(res::IDC_RULE_DIALUP, &CProviderEditDlg::OnRuleChoice),
        MapCommand(res::IDC_RULE_PARAMETERS, &CProviderEditDlg::OnRuleChoice),
        MapControl(CBN_SELCHANGE, res::IDC_SECURITY_COMBO, &CProviderEditDlg::OnSecurityChoice),
END_MESSAGE_MAP()

CProviderEditDlg::CProviderEditDlg() : CDialog(res::ProviderEditTemplate()) {}

CProviderEditDlg::~CProviderEditDlg() = default;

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
    dunText = dunInitial;
    UpdateData(FALSE);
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
    DDV_FieldPattern(dx, serverText, fieldpattern::kHostName, IDS_INVALID_HOSTNAME, true);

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
        DDV_FieldPattern(dx, netblockText, fieldpattern::kNetblock, IDS_INVALID_NETBLOCK, false);
    });
    ExchangePortRuleField(dx, blockSizeEdit, [&] {
        DDX_Text(dx, res::IDC_EDIT_BLOCK_SIZE, blockSizeValue);
        DDV_MinMaxUInt(dx, blockSizeValue, 1, 32);
    });

    DDX_Radio(dx, res::IDC_RULE_DIALUP, ruleChoice);
    DDX_CBString(dx, res::IDC_DUN_COMBO, dunText);
    DDX_Radio(dx, res::IDC_SCOPE_SHARED, scopeChoice);
    DDX_CBIndex(dx, res::IDC_SECURITY_COMBO, securityChoice);

    ApplyEnablingRule();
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
