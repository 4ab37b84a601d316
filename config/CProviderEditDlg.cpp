// CProviderEditDlg: the provider dialog, its field checks, the enabling of
// the auto-select and sign-in fields, the port that goes with a connection
// security, where a password can be kept, and the OAuth 2.0 fields with their
// browser sign-in.
#include "config/CProviderEditDlg.h"

#include "General/KySet.h"
#include "General/KyString.h"
#include "config/FieldPatterns.h"
#include "config/OAuthSettings.h"
#include "platform/core/SecretWipe.h"
#include "platform/keyring/Secrets.h"
#include "platform/oauth/BrowserSignIn.h"
#include "platform/shell/ShellOpen.h"
#include "platform/ui/CDataExchange.h"
#include "platform/ui/CWinApp.h"
#include "platform/ui/WindowApi.h"
#include "providers/DialUp.h"
#include "providers/OAuthProfiles.h"
#include "relay/OAuthLogin.h"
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

// Posted by the sign-in's worker to the dialog when it has finished.
constexpr UINT WM_OAUTH_SIGN_IN_DONE = WM_USER + 100;

// The controls only the OAuth 2.0 method shows.
constexpr int kOAuthControls[] = {
    res::IDC_OAUTH_PROFILE_LABEL,  res::IDC_OAUTH_PROFILE_COMBO, res::IDC_AUTH_URL_LABEL,
    res::IDC_EDIT_AUTH_URL,        res::IDC_TOKEN_URL_LABEL,     res::IDC_EDIT_TOKEN_URL,
    res::IDC_DEVICE_URL_LABEL,     res::IDC_EDIT_DEVICE_URL,     res::IDC_OAUTH_SCOPE_LABEL,
    res::IDC_EDIT_OAUTH_SCOPE,     res::IDC_CLIENT_ID_LABEL,     res::IDC_EDIT_CLIENT_ID,
    res::IDC_CLIENT_ID_NOTE,       res::IDC_CLIENT_SECRET_LABEL, res::IDC_EDIT_CLIENT_SECRET,
    res::IDC_OAUTH_SIGN_IN_BUTTON, res::IDC_OAUTH_STATUS,        res::IDC_OAUTH_KEYRING_NOTE,
};
// And those of the password method.
constexpr int kPasswordControls[] = {res::IDC_PASSWORD_LABEL, res::IDC_EDIT_PASSWORD,
                                     res::IDC_KEYRING_NOTE};

// The dialog's control for a field of the OAuth 2.0 check.
int ControlOf(OAuthField field) {
    switch (field) {
    case OAuthField::ClientId:
        return res::IDC_EDIT_CLIENT_ID;
    case OAuthField::TokenUrl:
        return res::IDC_EDIT_TOKEN_URL;
    case OAuthField::AuthorizationUrl:
        return res::IDC_EDIT_AUTH_URL;
    case OAuthField::DeviceUrl:
        return res::IDC_EDIT_DEVICE_URL;
    case OAuthField::None:
        break;
    }
    return 0;
}

} // namespace

// A method added later is one more entry here.
const CProviderEditDlg::SignInEntry CProviderEditDlg::kSignInEntries[] = {
    {"Mail program's own", kSignInMailProgram},
    {"Password", kSignInPassword},
    {"OAuth 2.0", kSignInOAuth},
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
        MapCommand(res::IDC_OAUTH_FILE_BUTTON, &CProviderEditDlg::OnChooseSecretsFile),
        MapControl(CBN_SELCHANGE, res::IDC_OAUTH_PROFILE_COMBO, &CProviderEditDlg::OnProfileChoice),
        MapCommand(res::IDC_OAUTH_SIGN_IN_BUTTON, &CProviderEditDlg::OnSignIn),
        MapMessage(WM_OAUTH_SIGN_IN_DONE, &CProviderEditDlg::OnSignInDone),
END_MESSAGE_MAP()

CProviderEditDlg::CProviderEditDlg() : CDialog(res::ProviderEditTemplate()) {}

CProviderEditDlg::~CProviderEditDlg() {
    StopSignIn();
    WipeSecret(passwordText);
    WipeSecret(clientSecretText);
}

int CProviderEditDlg::DoModal() {
    const int result = CDialog::DoModal();
    StopSignIn();
    return result;
}

void CProviderEditDlg::SetSecretsHome(secrets::List list, const std::string& name) {
    homeList = list;
    homeName = name;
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
    profileChoice = -1;
    const std::vector<OAuthProfile>& profiles = OAuthProfiles();
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (record.oauthProfile == profiles[i].name)
            profileChoice = int(i);
    authorizationText = record.authorizationUrl;
    tokenText = record.tokenUrl;
    deviceText = record.deviceUrl;
    scopeText = record.oauthScope;
    clientIdText = record.clientId;
    signedIn = false;
    signedInName.clear();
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
    if (profileChoice >= 0) // else the record's own profile, likewise
        result.oauthProfile = OAuthProfiles()[std::size_t(profileChoice)].name;
    result.authorizationUrl = authorizationText;
    result.tokenUrl = tokenText;
    result.deviceUrl = deviceText;
    result.oauthScope = scopeText;
    result.clientId = clientIdText;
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
    for (const OAuthProfile& profile : OAuthProfiles())
        profileCombo.AddString(profile.name);
    dunText = dunInitial;
    UpdateData(FALSE);
    ShowFieldStarts();
    ShowWhereSecretsGo();
    ShowSignInStatus();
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
    DDX_Control(dx, res::IDC_OAUTH_PROFILE_COMBO, profileCombo);
    DDX_Control(dx, res::IDC_EDIT_CLIENT_SECRET, clientSecretEdit);
    DDX_Control(dx, res::IDC_OAUTH_SIGN_IN_BUTTON, signInButton);
    DDX_Control(dx, res::IDC_OAUTH_FILE_BUTTON, oauthFileButton);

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
    const DWORD signIn = MethodOf(signInChoice);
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

    // The OAuth 2.0 fields are exchanged whatever the method, so that a
    // record keeps its settings while another method is tried; they are
    // checked only for OAuth 2.0.
    DDX_CBIndex(dx, res::IDC_OAUTH_PROFILE_COMBO, profileChoice);
    const struct {
        int id;
        std::string* text;
    } oauthTexts[] = {
        {res::IDC_EDIT_AUTH_URL, &authorizationText}, {res::IDC_EDIT_TOKEN_URL, &tokenText},
        {res::IDC_EDIT_DEVICE_URL, &deviceText},      {res::IDC_EDIT_OAUTH_SCOPE, &scopeText},
        {res::IDC_EDIT_CLIENT_ID, &clientIdText},
    };
    for (const auto& field : oauthTexts) {
        DDX_Text(dx, field.id, *field.text);
        DDV_MaxChars(dx, *field.text, kMaxFieldChars);
    }
    DDX_Text(dx, res::IDC_EDIT_CLIENT_SECRET, clientSecretText);
    if (dx->m_bSaveAndValidate && signIn == kSignInOAuth) {
        const OAuthFieldsCheck check = CheckOAuthFields(GetProvider());
        if (check.field != OAuthField::None) {
            AppMessageBox(check.message, MB_ICONEXCLAMATION);
            dx->PrepareEditCtrl(ControlOf(check.field));
            dx->Fail();
        }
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

DWORD CProviderEditDlg::MethodOf(int choice) const {
    return choice >= 0 ? kSignInEntries[choice].method : record.signIn;
}

void CProviderEditDlg::ApplySignInEnabling(int choice) {
    const DWORD method = MethodOf(choice);
    const BOOL named = method != kSignInMailProgram;
    const BOOL password = method == kSignInPassword;
    const bool oauth = method == kSignInOAuth;
    GetDlgItem(res::IDC_USER_NAME_LABEL)->EnableWindow(named);
    GetDlgItem(res::IDC_EDIT_USER_NAME)->EnableWindow(named);
    GetDlgItem(res::IDC_PASSWORD_LABEL)->EnableWindow(password);
    passwordEdit.EnableWindow(password);
    fileButton.EnableWindow(password);
    // The two methods share the rows below the user name: the fields of the
    // one chosen are shown (the password's while neither is).
    for (const int id : kOAuthControls)
        GetDlgItem(id)->ShowWindow(oauth ? SW_SHOW : SW_HIDE);
    for (const int id : kPasswordControls)
        GetDlgItem(id)->ShowWindow(oauth ? SW_HIDE : SW_SHOW);
    ShowFileOffer();
}

void CProviderEditDlg::ShowWhereSecretsGo() {
    // Asked each time the dialog opens: a keyring may have started or
    // stopped since the last time.
    keyringAnswers = secrets::ServiceAvailable();
    fileKeeps = !keyringAnswers && secrets::FileChosen();
    std::string note;
    if (fileKeeps)
        note = FormatResourceString(IDS_SECRETS_IN_FILE, secrets::FilePath());
    else if (!keyringAnswers)
        note = LoadResourceString(IDS_NO_KEYRING);
    SetDlgItemText(res::IDC_KEYRING_NOTE, note);
    if (!keyringAnswers && !fileKeeps)
        note = LoadResourceString(IDS_OAUTH_NO_KEYRING_NOTE);
    SetDlgItemText(res::IDC_OAUTH_KEYRING_NOTE, note);
    const std::string kept =
        LoadResourceString(fileKeeps ? IDS_PASSWORD_IN_FILE : IDS_PASSWORD_IN_KEYRING);
    passwordEdit.SetCueBanner(passwordKept ? kept : std::string());
    clientSecretEdit.SetCueBanner(clientSecretKept ? kept : std::string());
    ShowFileOffer();
}

void CProviderEditDlg::ShowFileOffer() {
    const DWORD method = MethodOf(signInCombo.GetCurSel());
    const bool offer = !keyringAnswers && !fileKeeps;
    fileButton.ShowWindow(offer && method != kSignInOAuth ? SW_SHOW : SW_HIDE);
    oauthFileButton.ShowWindow(offer && method == kSignInOAuth ? SW_SHOW : SW_HIDE);
}

void CProviderEditDlg::OnChooseSecretsFile() {
    const secrets::Result chosen = secrets::ChooseFile();
    if (!chosen.Ok()) {
        AppMessageBox(FormatResourceString(IDS_SECRETS_FILE_FAILED, chosen.detail),
                      MB_ICONEXCLAMATION);
        return;
    }
    ShowWhereSecretsGo();
    if (MethodOf(signInCombo.GetCurSel()) == kSignInOAuth)
        signInButton.SetFocus();
    else
        passwordEdit.SetFocus();
}

void CProviderEditDlg::OnProfileChoice() {
    const int choice = profileCombo.GetCurSel();
    if (choice < 0)
        return;
    Provider filled;
    ApplyOAuthProfile(filled, OAuthProfiles()[std::size_t(choice)].name);
    SetDlgItemText(res::IDC_EDIT_AUTH_URL, filled.authorizationUrl);
    SetDlgItemText(res::IDC_EDIT_TOKEN_URL, filled.tokenUrl);
    SetDlgItemText(res::IDC_EDIT_DEVICE_URL, filled.deviceUrl);
    SetDlgItemText(res::IDC_EDIT_OAUTH_SCOPE, filled.oauthScope);
    ShowFieldStarts();
}

void CProviderEditDlg::ShowFieldStarts() {
    // An address is told by its start (its scheme and host); the edits show
    // their end after a text is put in.
    for (const int id : {res::IDC_EDIT_AUTH_URL, res::IDC_EDIT_TOKEN_URL, res::IDC_EDIT_DEVICE_URL,
                         res::IDC_EDIT_OAUTH_SCOPE, res::IDC_EDIT_CLIENT_ID})
        static_cast<CEdit*>(GetDlgItem(id))->SetSel(0, 0);
}

oauth::Client CProviderEditDlg::DialogClient() const {
    oauth::Client client = OAuthClientOf(GetProvider());
    if (!homeName.empty()) {
        client.list = homeList;
        client.provider = homeName;
    }
    return client;
}

void CProviderEditDlg::ShowSignInStatus() {
    SetDlgItemText(res::IDC_OAUTH_STATUS, OAuthStatusText(DialogClient()));
}

void CProviderEditDlg::OnSignIn() {
    if (run)
        return; // one sign-in at a time (the button is disabled meanwhile)
    // The values as entered, checked as OK checks them: a sign-in for
    // settings that could not be saved would be kept for nothing.
    if (!UpdateData(TRUE))
        return;
    run = std::make_unique<SignInRun>();
    run->client = DialogClient();
    // A client secret typed now is the one the sign-in is made with, so it
    // is kept with the refresh token it brings (OK keeps it again).
    if (!clientSecretText.empty()) {
        const secrets::Result kept =
            secrets::Store({run->client.list, run->client.provider, secrets::kClientSecret},
                           clientSecretText, true);
        if (!kept.Ok()) {
            oauth::Problem problem;
            problem.reason = oauth::Reason::KeyringFailed;
            problem.keyring = kept.status;
            problem.detail = kept.detail;
            AppMessageBox(FormatResourceString(IDS_OAUTH_SIGN_IN_FAILED, OAuthProblemText(problem)),
                          MB_ICONEXCLAMATION);
            run.reset();
            return;
        }
    }
    signInButton.EnableWindow(FALSE);
    SetDlgItemText(res::IDC_OAUTH_STATUS, LoadResourceString(IDS_OAUTH_WAITING));
    SignInRun* running = run.get();
    const HWND window = m_hWnd;
    worker = std::thread([running, window] {
        oauth::BrowserSignIn how;
        how.open = [](const std::string& url) { return ShellOpen(nullptr, url) > 32; };
        how.pages = {LoadResourceString(IDS_OAUTH_BROWSER_DONE),
                     LoadResourceString(IDS_OAUTH_BROWSER_REFUSED)};
        how.cancel = &running->cancel;
        // The user asked for this sign-in: a locked keyring may ask to be
        // unlocked, with the Secret Service's own prompt.
        how.mayPrompt = true;
        running->result = oauth::SignInWithBrowser(running->client, how);
        ::PostMessage(window, WM_OAUTH_SIGN_IN_DONE);
    });
}

LRESULT CProviderEditDlg::OnSignInDone(WPARAM, LPARAM) {
    if (!run)
        return 0; // taken already, by StopSignIn
    const oauth::SignInResult result = FinishSignIn();
    signInButton.EnableWindow(TRUE);
    ShowSignInStatus();
    if (result.status != oauth::Status::Ok)
        AppMessageBox(
            FormatResourceString(IDS_OAUTH_SIGN_IN_FAILED, OAuthProblemText(result.problem)),
            MB_ICONEXCLAMATION);
    return 0;
}

oauth::SignInResult CProviderEditDlg::FinishSignIn() {
    if (worker.joinable())
        worker.join();
    const oauth::SignInResult result = run->result;
    if (result.status == oauth::Status::Ok) {
        signedIn = true;
        signedInList = run->client.list;
        signedInName = run->client.provider;
    }
    run.reset();
    return result;
}

void CProviderEditDlg::StopSignIn() {
    if (!run)
        return;
    run->cancel = true;
    // A sign-in that got through before the cancel is kept all the same.
    FinishSignIn();
}
