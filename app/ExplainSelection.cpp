// The report of corvex --explain. It is built from the same parts the relay
// uses for a connection: the snapshot of the machine's own host for its
// addresses and their reverse names (with the same bound on how long its
// look-ups may take), the dial-up connections of the network-connection
// service, and SelectProvider trying every provider.
#include "app/ExplainSelection.h"

#include "General/KyRegistry.h"
#include "app/CCorvexApp.h"
#include "app/CommandLineTexts.h"
#include "app/ProductNames.h"
#include "app/SocketSupport.h"
#include "app/StartChecks.h"
#include "app/StoredProviders.h"
#include "config/OAuthSettings.h"
#include "config/SecretChanges.h"
#include "platform/core/Locations.h"
#include "platform/core/ShownText.h"
#include "platform/keyring/Secrets.h"
#include "platform/net/NetworkManagerLibrary.h"
#include "platform/store/Registry.h"
#include "providers/DialUp.h"
#include "providers/ProviderStorage.h"
#include "relay/AutoSelect.h"
#include "relay/ConnectionRecord.h"
#include "relay/ConnectionRouting.h"
#include "relay/HostAddress.h"
#include "relay/OAuthLogin.h"
#include "relay/OwnHost.h"
#include "relay/SocketEntryTable.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr std::size_t kAddressColumn = 16; // width of the address column, spaces included

// "the file", with what stands in the way of reading it.
std::string StoreText(const std::string& file, LSTATUS status) {
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return file + " (not made yet)";
    if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        return file;
    return file + " (cannot be read: " + StatusMessage(status) + ")";
}

std::string ScopeText(bool shared) {
    return shared ? "shared" : "yours";
}

// "server mail.example.com port 587, security STARTTLS".
std::string ServerText(const std::string& server, UINT port, DWORD security) {
    return "server " + server + " port " + std::to_string(port) + ", security " +
           SecurityWord(security);
}

std::string NoProviderText() {
    return "a mail program is told to try again later (" + LoadResourceString(IDS_REPLY_TRY_LATER) +
           ")";
}

// "2 s".
std::string LimitText() {
    return std::to_string(kOwnHostLookUpLimit.count() / 1000) + " s";
}

// The machine's addresses as auto-selection uses them, each with its reverse name.
std::string AddressesText(const KySet<KyString>& addresses, const OwnHost& host) {
    std::string text = "This machine's addresses (127.0.0.1 and ::1 take no part):\n";
    if (!host.addressesKnown)
        text += "  the name service did not give this machine's own name's addresses within " +
                LimitText() + "\n";
    if (addresses.GetSize() == 0)
        text += "  none: no address rule can match\n";
    bool unanswered = false;
    for (int i = 0; i < addresses.GetSize(); ++i) {
        const std::string address = addresses.GetAt(i).Text();
        const std::optional<std::string> name = host.NameOf(address);
        unanswered = unanswered || !name;
        std::string line = "  " + address;
        line.resize(std::max(line.size() + 1, kAddressColumn + 2), ' ');
        text += line + "reverse name: " +
                (!name           ? "no answer within " + LimitText()
                 : name->empty() ? "none"
                                 : *name) +
                "\n";
    }
    if (unanswered)
        text += "  (a name the name service does not give within " + LimitText() +
                " counts as none: a domain rule does not match it)\n";
    return text;
}

// The connections of the network-connection service that count as active.
std::string ConnectionsText() {
    std::string text = "Active network connections:\n";
    const NetworkManagerLibrary* service = GetRasApi();
    if (!service || !IsRasAvailable())
        return text + "  none: no network-connection service, so no connection rule matches\n";
    std::vector<std::string> active;
    service->ListActiveNames(active);
    if (active.empty())
        text += "  none\n";
    for (const std::string& name : active)
        text += "  " + name + "\n";
    return text + "  (\"Local Area Network\" and \"AOL Network\" count as active while the "
                  "service runs)\n";
}

std::string AutoSelectText(const ProviderStorage& storage) {
    const std::shared_ptr<const OwnHost> host = CurrentOwnHost();
    KySet<KyString> addresses = host->addresses;
    addresses.Remove(KyString("127.0.0.1")); // as auto-selection leaves them out
    addresses.Remove(KyString("::1"));
    std::string text = AddressesText(addresses, *host) + ConnectionsText() + "\n";

    const Selection selection =
        SelectProvider(storage.userProviders, storage.sharedProviders, addresses, true, host.get());
    text += "Providers, in the order Auto Select tries them:\n";
    if (selection.tried.empty())
        text += "  none\n";
    const RuleTrial* winner = nullptr;
    for (std::size_t i = 0; i < selection.tried.size(); ++i) {
        const RuleTrial& trial = selection.tried[i];
        const std::string number = std::to_string(i + 1) + ". ";
        text += "  " + number + trial.provider + " (" + ScopeText(trial.shared) +
                "): " + trial.rule + "\n" + std::string(2 + number.size(), ' ');
        if (trial.matches && !winner) {
            winner = &trial;
            text += "matches: " + trial.why + "  <- chosen\n";
        } else if (trial.matches) {
            text += "matches: " + trial.why + ", but a provider before it wins\n";
        } else if (trial.unanswered) {
            text += "no match: the name service gave no reverse name within " + LimitText() +
                    ", so the domain counts as not matching\n";
        } else {
            text += "no match: " + trial.whyNot + "\n";
        }
    }
    text += "\n";
    if (!winner)
        return text + "Result: no provider, since no rule matches: " + NoProviderText() + "\n";
    const CurrentProvider& chosen = selection.chosen;
    return text + "Result: " + chosen.name + " (" + ScopeText(winner->shared) + "), " +
           ServerText(chosen.server, chosen.port, chosen.security) + "\n" + "        because " +
           selection.why + "\n";
}

// The fixed provider, found as the main window finds it: a user provider hides
// a shared one of the same name, and a name that opens neither names none.
std::string FixedProviderText(KyRegistry& settings, ProviderStorage& storage, bool sharedReadable) {
    std::string name;
    settings.ReadString("Current Provider", name);
    if (name.empty())
        return "Current Provider: none stored: " + NoProviderText() + "\n";
    Provider provider = storage.LoadProvider(name, 1);
    if (provider.name.empty() && sharedReadable)
        provider = storage.LoadProvider(name, 0);
    if (provider.name.empty())
        return "Current Provider: \"" + name +
               "\", which names no stored provider: " + NoProviderText() + "\n";
    std::string text = "Current Provider: " + provider.name + " (" +
                       ScopeText(provider.scope == 0) + "), " +
                       ServerText(provider.server, provider.port, provider.security) + "\n";
    if (provider.port == 0)
        text += "  its port is 0, so it is no provider: " + NoProviderText() + "\n";
    return text;
}

// How a provider signs in, for the sign-in part.
std::string SignInMethodText(const Provider& provider) {
    const char* kind = nullptr;
    std::string secret; // the kind, as the line says it
    std::string text;
    switch (provider.signIn) {
    case kSignInMailProgram:
        return "the mail program's own";
    case kSignInPassword:
        text = secret = "password";
        kind = secrets::kPassword;
        break;
    case kSignInOAuth:
        text = "OAuth 2.0";
        secret = "refresh token";
        kind = secrets::kRefreshToken;
        break;
    default:
        return "sign-in " + std::to_string(provider.signIn) +
               ", which this version of Corvex does not know: never relayed";
    }
    text += provider.userName.empty() ? ", no user name" : ", user name " + provider.userName;
    const secrets::SecretKey key{SecretListOf(provider.scope), provider.name, kind};
    switch (secrets::Where(key)) {
    case secrets::Place::Keyring:
        return text + ", " + secret + " in the keyring";
    case secrets::Place::File:
        return text + ", " + secret + " in the file";
    case secrets::Place::Missing:
        break;
    }
    return text + ", " + secret + " missing";
}

// Each provider's sign-in and where its secret is (never the secret), when
// any provider has one; nothing otherwise.
std::string SignInText(const ProviderStorage& storage) {
    bool any = false;
    for (const ProviderList* list : {&storage.userProviders, &storage.sharedProviders})
        for (const Provider& provider : *list)
            any = any || provider.signIn != kSignInMailProgram;
    if (!any)
        return std::string();
    std::string text = "\nSign-in of each provider (";
    if (secrets::ServiceAvailable())
        text += "a keyring answers):\n";
    else if (secrets::FileChosen())
        text += "no keyring answers; the secrets file is " + secrets::FilePath() + "):\n";
    else
        text += "no keyring answers, and no secrets file is chosen: corvex --sign-in NAME --file "
                "chooses it):\n";
    for (const ProviderList* list : {&storage.userProviders, &storage.sharedProviders})
        for (const Provider& provider : *list) {
            text += "  " + provider.name + " (" + ScopeText(provider.scope == 0) +
                    "): " + SignInMethodText(provider) + "\n";
            // The status the provider dialog shows, from the keyring (a refusal
            // the running relay met is known to it alone).
            if (provider.signIn == kSignInOAuth)
                text += "    " + OAuthStatusText(OAuthClientOf(provider)) + "\n";
        }
    return text;
}

} // namespace

int ExplainSelection(std::FILE* out) {
    if (!InitSocketSupport()) {
        std::fprintf(stderr, "corvex: %s\n", LoadResourceString(IDS_SOCKETS_INIT_FAILED).c_str());
        return 1;
    }
    if (const std::string missing = MissingSocketLibrary(); !missing.empty()) {
        std::fprintf(stderr, "corvex: %s\n",
                     FormatResourceString(IDS_SOCKET_LIBRARY_MISSING, missing).c_str());
        return 1;
    }
    StartSocketLibrary();
    LoadProductNames();
    const ProductNames& names = TheProductNames();
    const std::string userFile = locations::UserStoreFile();
    const std::string machineFile = locations::MachineStoreFile();

    KyRegistry settings(nullptr);
    const LSTATUS userStatus =
        OpenIfStored(HKEY_CURRENT_USER, userFile, names.appKeyPath, settings);
    if (userStatus != ERROR_SUCCESS && userStatus != ERROR_FILE_NOT_FOUND) {
        std::fprintf(stderr, "corvex: the settings store %s cannot be read: %s\n", userFile.c_str(),
                     StatusMessage(userStatus).c_str());
        return 1;
    }

    ProviderStorage storage;
    const LSTATUS sharedStatus = LoadStoredProviders(storage);

    DWORD autoSelect = 0; // off, as the main window loads it where nothing is stored
    settings.ReadDWORD("Auto Select", autoSelect);

    std::string text = ProgramTitle() + ": the provider for a connection made now\n\n" +
                       "Settings and your providers: " + StoreText(userFile, userStatus) + "\n" +
                       "Shared providers: " + StoreText(machineFile, sharedStatus) + "\n";
    if (autoSelect != 0) {
        text += "Auto Select: on\n\n" + AutoSelectText(storage);
    } else {
        text += "Auto Select: off, so every connection goes to the Current Provider\n\n" +
                FixedProviderText(settings, storage, sharedStatus == ERROR_SUCCESS);
    }
    text += SignInText(storage);
    // Provider and connection names are the users' and the stores': shown, never obeyed.
    std::fputs(EscapeUnshown(text, "\n").c_str(), out);
    std::fflush(out);
    return 0;
}
