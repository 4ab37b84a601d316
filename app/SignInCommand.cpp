// corvex --sign-in: the provider found in the store, then its method's way of
// keeping a secret.
#include "app/SignInCommand.h"

#include "app/CCorvexApp.h"
#include "app/StoredProviders.h"
#include "config/SecretChanges.h"
#include "platform/core/SecretInput.h"
#include "platform/keyring/Secrets.h"
#include "providers/ProviderStorage.h"
#include "res/StringIds.h"
#include "res/StringTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

constexpr char kSharedPrefix[] = "shared:";

struct Request {
    const Provider* provider;
    std::string shown; // the provider for a line: "Home", or "Office (shared)"
    std::string typed; // NAME as given, for a command line to suggest
    bool chooseFile;
};

// NAME as a shell takes it back: in single quotes unless it is one plain word.
std::string ShellWord(const std::string& word) {
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_.:@+/").find(c) != std::string_view::npos;
    });
    if (plain)
        return word;
    std::string quoted = "'";
    for (const char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

int Fail(int status, const std::string& line) {
    std::fprintf(stderr, "corvex: %s\n", line.c_str());
    return status;
}

int RefuseMailProgram(const Request& request) {
    return Fail(2, request.shown +
                       " lets the mail program sign in itself, so Corvex keeps no password for "
                       "it; choose the sign-in \"Password\" for it in Setup first");
}

int StorePassword(const Request& request) {
    const Provider& provider = *request.provider;
    // Where it can go is settled before the user types anything.
    bool keyring = secrets::ServiceAvailable();
    if (!keyring && !secrets::FileChosen()) {
        if (!request.chooseFile)
            return Fail(1, LoadResourceString(IDS_NO_KEYRING) + "  To keep it in the file " +
                               secrets::FilePath() + ", run: corvex --sign-in " +
                               ShellWord(request.typed) + " --file");
        const secrets::Result chosen = secrets::ChooseFile();
        if (!chosen.Ok())
            return Fail(1, "the secrets file " + secrets::FilePath() +
                               " could not be made: " + SecretFailureReason(chosen));
    }

    std::string prompt = "Password of " + request.shown;
    if (!provider.userName.empty())
        prompt += " for " + provider.userName;
    prompt += ": ";
    std::string password, error;
    const SecretInputStatus input = ReadSecretLine(prompt, password, error);
    if (input == SecretInputStatus::Failed)
        return Fail(1, "the password could not be read: " + error);
    if (input == SecretInputStatus::End || password.empty())
        return Fail(1, "no password was given, so nothing was stored");

    const secrets::SecretKey key{SecretListOf(provider.scope), provider.name, secrets::kPassword};
    const secrets::Result stored = secrets::Store(key, password, true);
    std::fill(password.begin(), password.end(), '\0');
    if (!stored.Ok())
        return Fail(1, "the password of " + request.shown +
                           " could not be stored: " + SecretFailureReason(stored));
    keyring = secrets::Where(key) != secrets::Place::File;
    std::printf("The password of %s is kept in %s.\n", request.shown.c_str(),
                keyring ? "the keyring" : ("the file " + secrets::FilePath()).c_str());
    return 0;
}

// What --sign-in does for each method; a method without an entry is refused.
struct MethodSignIn {
    DWORD method;
    int (*run)(const Request& request);
};
constexpr MethodSignIn kMethods[] = {
    {kSignInMailProgram, RefuseMailProgram},
    {kSignInPassword, StorePassword},
};

} // namespace

int SignInCommand(const std::string& name, bool chooseFile) {
    LoadProductNames();
    const bool shared = name.rfind(kSharedPrefix, 0) == 0;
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
                          chooseFile};
    for (const MethodSignIn& method : kMethods)
        if (method.method == provider->signIn)
            return method.run(request);
    return Fail(2, request.shown + " has a sign-in (" + std::to_string(provider->signIn) +
                       ") that --sign-in of this version of Corvex cannot take");
}
