// corvex --sign-in: the provider found in the store, then its method's way of
// keeping a secret.
#include "app/SignInCommand.h"

#include "app/CCorvexApp.h"
#include "app/StoredProviders.h"
#include "config/SecretChanges.h"
#include "platform/core/SecretInput.h"
#include "platform/core/SecretWipe.h"
#include "platform/keyring/Secrets.h"
#include "platform/oauth/BrowserSignIn.h"
#include "platform/oauth/DeviceSignIn.h"
#include "platform/shell/ShellOpen.h"
#include "providers/ProviderStorage.h"
#include "relay/OAuthLogin.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Finds the stored provider that NAME means, packs it with the options into a Request, and hands
// that to the handler listed for the provider's sign-in method. A handler that keeps a secret
// first settles where it can go, so that nobody types a password or finishes a browser sign-in
// that has no place to be kept. What a handler returns is the exit status of the command; failures
// go through Fail to standard error, and success is told on standard output. The Request points
// into the provider storage local to SignInCommand, so it is good only during that call.
constexpr char kSharedPrefix[] = "shared:";

// With "shared:office" typed for the stored provider "Office", shown is "Office (shared)", while
// typed stays "shared:office", prefix included, so that a suggested command line finds the same
// provider again.
struct Request {
    const Provider* provider;
    std::string shown; // the provider for a line: "Home", or "Office (shared)"
    std::string typed; // NAME as given, for a command line to suggest
    bool chooseFile;
    bool device;
};

// NAME as a shell takes it back: in single quotes unless it is one plain word.
std::string ShellWord(const std::string& word) {
    // all_of is true for an empty word, hence the separate test: unquoted, an empty name would
    // vanish from the command line. The ASCII ranges are spelled out so that the locale has no say
    // and bytes above 127 get quoted.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_.:@+/").find(c) != std::string_view::npos;
    });
    if (plain)
        return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
    // escaped quote and opens them again: Bob's becomes 'Bob'\''s'.
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Hands the status back so that a caller can print and return in one statement. The line is passed
// as an argument, not as the format, so a percent sign in a provider's name prints as it is.
int Fail(int status, const std::string& line) {
    std::fprintf(stderr, "corvex: %s\n", line.c_str());
    return status;
}

// Has the signature of the other handlers so that it can stand in kMethods; it ends before any
// keyring or file is touched.
int RefuseMailProgram(const Request& request) {
    return Fail(2, request.shown +
                       " lets the mail program sign in itself, so Corvex keeps no password for "
                       "it; choose the sign-in \"Password\" for it in Setup first");
}

// Settles where a secret can go before anything is asked for: the keyring, or
// the file (chosen now with --file). 0 when it can go somewhere, else the
// failure's status after its line; noKeyring is the text that says why not.
int EnsureSecretPlace(const Request& request, UINT noKeyring) {
    // An answering keyring or a file chosen earlier settles it, so --file has an effect only when
    // there is neither.
    if (secrets::ServiceAvailable() || secrets::FileChosen())
        return 0;
    if (!request.chooseFile)
        return Fail(1, LoadResourceString(noKeyring) + "  To keep it in the file " +
                           secrets::FilePath() + ", run: corvex --sign-in " +
                           ShellWord(request.typed) + " --file");
    const secrets::Result chosen = secrets::ChooseFile();
    if (!chosen.Ok())
        return Fail(1, "the secrets file " + secrets::FilePath() +
                           " could not be made: " + SecretFailureReason(chosen));
    return 0;
}

// "the keyring", or "the file PATH", for where key's secret went.
std::string PlaceText(const secrets::SecretKey& key) {
    // Ask this after the secret was stored, since it looks up where the key is now. Any place
    // other than the file is told as the keyring.
    return secrets::Where(key) != secrets::Place::File ? "the keyring"
                                                       : "the file " + secrets::FilePath();
}

// The order matters: wrong usage is refused first, then a place is settled, and only then is the
// password asked for.
int StorePassword(const Request& request) {
    const Provider& provider = *request.provider;
    if (request.device)
        return Fail(2, "--device is for a provider with the sign-in \"OAuth 2.0\"; " +
                           request.shown + " signs in with a password");
    if (const int failed = EnsureSecretPlace(request, IDS_NO_KEYRING))
        return failed;

    // For a provider "Home" with the user name "ann" this reads "Password of Home for ann: ";
    // without a user name the middle part is left out.
    std::string prompt = "Password of " + request.shown;
    if (!provider.userName.empty())
        prompt += " for " + provider.userName;
    prompt += ": ";
    std::string password, error;
    const SecretInputStatus input = ReadSecretLine(prompt, password, error);
    if (input == SecretInputStatus::Failed)
        return Fail(1, "the password could not be read: " + error);
    // End of input and an empty line both stop here, so an empty password never replaces one
    // stored earlier.
    if (input == SecretInputStatus::End || password.empty())
        return Fail(1, "no password was given, so nothing was stored");

    // The key is built from the provider's stored name, not from the typed one: "home" typed for
    // "Home" must still lead to the secret of "Home".
    const secrets::SecretKey key{SecretListOf(provider.scope), provider.name, secrets::kPassword};
    const secrets::Result stored = secrets::Store(key, password, true);
    // Wiped before the result is looked at, so that the failure path does not keep the password in
    // memory either.
    WipeSecret(password);
    if (!stored.Ok())
        return Fail(1, "the password of " + request.shown +
                           " could not be stored: " + SecretFailureReason(stored));
    std::printf("The password of %s is kept in %s.\n", request.shown.c_str(),
                PlaceText(key).c_str());
    return 0;
}

// Whether the desktop is there for a browser: a display to show one on.
bool HaveDisplay() {
    // A variable that is set but empty counts as no display.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// The device grant's code and address, printed; then the polls.
oauth::SignInResult DeviceSignIn(const Request& request, const oauth::Client& client) {
    const oauth::DeviceAuthorization authorization = oauth::StartDeviceSignIn(client, true);
    // A failure to get a code is turned into a SignInResult, so that SignInWithOAuth reports it
    // the same way as a failure while polling.
    if (authorization.status != oauth::Status::Ok) {
        oauth::SignInResult failed;
        failed.status = authorization.status;
        failed.problem = authorization.problem;
        return failed;
    }
    std::printf("To sign in to %s, open %s in a browser on any device and enter the code %s\n",
                request.shown.c_str(), authorization.verificationUri.c_str(),
                authorization.userCode.c_str());
    if (!authorization.verificationUriComplete.empty())
        std::printf("(or open %s, which has the code in it).\n",
                    authorization.verificationUriComplete.c_str());
    // Rounded up to whole minutes: 90 seconds give (90 + 59) / 60 = 2, and 600 give 10.
    std::printf("Waiting for the sign-in (the code is valid for %lld minutes)...\n",
                static_cast<long long>((authorization.expiresIn.count() + 59) / 60));
    // Standard output is buffered when it is a pipe or a file; without the flush the code could
    // stay unseen while the polling waits for someone to enter it.
    std::fflush(stdout);
    return oauth::FinishDeviceSignIn(client, authorization, nullptr, true);
}

// The browser sign-in through the desktop's opener; its address printed for
// a browser opened by hand on this machine.
oauth::SignInResult BrowserSignIn(const Request& request, const oauth::Client& client) {
    oauth::BrowserSignIn how;
    // The address is printed before the opener runs, so it is there to use even when no browser
    // comes up. request is captured by reference, which holds because the sign-in runs within this
    // function.
    how.open = [&request](const std::string& url) {
        std::printf("To sign in to %s, finish the sign-in in the browser that opens now (or open "
                    "this address in a browser on this machine):\n%s\nWaiting for the browser "
                    "(5 minutes at the most)...\n",
                    request.shown.c_str(), url.c_str());
        std::fflush(stdout);
        // ShellOpen's result is read by the ShellExecute convention: values above 32 mean success.
        return ShellOpen(nullptr, url) > 32;
    };
    how.pages = {LoadResourceString(IDS_OAUTH_BROWSER_DONE),
                 LoadResourceString(IDS_OAUTH_BROWSER_REFUSED)};
    return oauth::SignInWithBrowser(client, how);
}

int SignInWithOAuth(const Request& request) {
    const Provider& provider = *request.provider;
    if (const int failed = EnsureSecretPlace(request, IDS_OAUTH_NO_KEYRING_NOTE))
        return failed;
    const oauth::Client client = OAuthClientOf(provider);
    // --device is followed even when the provider has no device URL. Without the option, the
    // device grant is chosen only when there is no display and a device URL exists; with neither,
    // the browser sign-in still runs, as its printed address may be of use.
    const bool device = request.device || (!HaveDisplay() && !client.deviceUrl.empty());
    const oauth::SignInResult result =
        device ? DeviceSignIn(request, client) : BrowserSignIn(request, client);
    if (result.status != oauth::Status::Ok)
        return Fail(1, "the sign-in to " + request.shown +
                           " did not succeed: " + OAuthProblemText(result.problem));
    // Looked up under the client's own list and provider with the refresh token's name, as that
    // token is the secret that lasts.
    const std::string kept = PlaceText({client.list, client.provider, secrets::kRefreshToken});
    if (result.account.empty())
        std::printf("Signed in to %s; the sign-in is kept in %s.\n", request.shown.c_str(),
                    kept.c_str());
    else
        std::printf("Signed in to %s as %s; the sign-in is kept in %s.\n", request.shown.c_str(),
                    result.account.c_str(), kept.c_str());
    return 0;
}

// What --sign-in does for each method; a method without an entry is refused.
struct MethodSignIn {
    DWORD method;
    int (*run)(const Request& request);
};
// SignInCommand takes the first row whose method matches, so a new method needs its function and
// one row here.
constexpr MethodSignIn kMethods[] = {
    {kSignInMailProgram, RefuseMailProgram},
    {kSignInPassword, StorePassword},
    {kSignInOAuth, SignInWithOAuth},
};

} // namespace

int SignInCommand(const std::string& name, bool chooseFile, bool device) {
    // Must come before LoadStoredProviders, which builds the registry path from the product names.
    LoadProductNames();
    const bool shared = name.rfind(kSharedPrefix, 0) == 0;
    // sizeof counts the terminating zero, so 8 - 1 = 7 characters are dropped: "shared:Office"
    // leaves "Office".
    const std::string wanted = shared ? name.substr(sizeof kSharedPrefix - 1) : name;

    ProviderStorage storage;
    LoadStoredProviders(storage);
    const Provider* provider = FindStoredProvider(storage, shared ? 0 : 1, wanted);
    if (!provider) {
        if (shared)
            return Fail(2, "there is no shared provider \"" + wanted + "\"");
        return Fail(2,
                    "you have no provider \"" + wanted + "\" (a shared one is named shared:NAME)");
    }
    const Request request{provider, shared ? provider->name + " (shared)" : provider->name, name,
                          chooseFile, device};
    for (const MethodSignIn& method : kMethods)
        if (method.method == provider->signIn)
            return method.run(request);
    // Reached for a stored method number without a row in kMethods; the number is printed so that
    // the setting can be identified.
    return Fail(2, request.shown + " has a sign-in (" + std::to_string(provider->signIn) +
                       ") that --sign-in of this version of Corvex cannot take");
}
