// The program's string table: every message, reply line and caption text that the
// program shows or sends, by number. Texts are kept byte for byte as they are shown,
// double spaces after full stops included.
#include "res/StringTable.h"

#include "res/StringIds.h"

#include <iterator>

namespace {

// Maps text numbers to the English texts of the program's messages and hands them out as
// std::string copies. A lookup scans one constant table from the top, and two formatting overloads
// build on it: the one-value form loads a text and fills "%1", and the two-value form calls the
// one-value form and then fills "%2". A number without an entry gives an empty string, which
// passes through both forms unchanged. The functions keep no state besides the constant table, so
// calls need no particular order and no lock between threads.
struct Entry {
    // One of the IDS_ constants. It should occur once in the table, because the lookup stops at
    // the first match and would never reach a second entry with the same number.
    UINT id;
    // Points to a string literal, which lives as long as the program, so nothing has to free it.
    // It must not be null, because the lookup builds a std::string straight from it, and that
    // string ends at the first zero byte.
    const char* text;
};

// The entries are grouped by subject and not sorted: 260 stands before 230, for example, so a
// binary search would miss texts. Adjacent literals join without a separator, so each piece must
// carry its own space at the break. Some texts are fragments: the causes have no capital and no
// full stop because they replace "%2" in "could not be reached: %2.", and IDS_SECRET_NOT_KEPT ends
// in a colon and a space for the reason that follows. Texts that also serve as an SMTP reply line
// must stay free of "\n", as a reply line ends at its line break.
const Entry kStrings[] = {
    {IDS_ABOUTBOX, "&About Corvex..."},
    {IDS_SOCKETS_INIT_FAILED, "Windows sockets initialization failed."},
    {IDS_CONFIRM_EXIT,
     "This will bring down mail routing services.  If mail clients are configured to use this, "
     "they will not be able to send mail.\n\nAre you sure you want to exit?"},
    {IDS_DUPLICATE_PROVIDER, "You already have a provider with that name.  Either remove the other "
                             "one or use a different name."},
    {IDS_VERSION_TEXT, "1.1"},
    {IDS_CONFIRM_REMOVE_PROVIDER,
     "Are you sure you want to remove this provider's information permanently?"},
    {IDS_PRODUCT_TIP, "Corvex - local mail relay"},
    {IDS_INVALID_DOMAIN,
     "That is not a valid domain name.  This should be the domain or subdomain used for dialup "
     "accounts at this provider.\n\nExamples: 'example.com' or 'subdomain.example.com'."},
    {IDS_INVALID_NETBLOCK, "That is not a valid network block.  Enter an IP network in "
                           "dotted-decimal form.  This should be the network block used for dialup "
                           "accounts at this provider.\n\nExamples: 10.0.0.0 or 192.168.1.0"},
    {IDS_MISSING_PROVIDER_NAME, "Please enter a provider name."},
    {IDS_INVALID_HOSTNAME,
     "That is not a valid hostname.  This should be the server your provider gives you to send "
     "outgoing mail via SMTP.\n\nExamples: 'mail.example.com' or 'example.com'."},
    {IDS_CONNECT_FAILED, "Unable to connect to remote location.  The configured mail server might "
                         "be down, or the configuration could be incorrect."},
    {IDS_THREAD_START_FAILED, "Unable to start a worker thread.  No idea what caused this.  If "
                              "this continues, please report this as a bug."},
    {IDS_LOCAL_SERVER_FAILED,
     "Unable to start the local server.  This could mean that another server is already using the "
     "selected local port.  Choose a different port or shut down that server."},
    {IDS_NETWORK_ERROR, "Network error occurred.  Local server has shut down."},
    {IDS_SHUTDOWN_IN_PROGRESS,
     "Shutdown is still in progress.  Please wait until that has completed."},
    {IDS_NO_PROVIDER_SELECTED, "No provider has been selected.  Please select one before "
                               "attempting to use mail redirection."},
    {IDS_REPLY_NONLOCAL_REJECTED, "551 Connection from non-local address rejected.  Do not retry."},
    {IDS_PROVIDER_IS_SELF,
     "Unable to redirect mail, as the current provider configuration is configured so Corvex would "
     "be connecting to itself.  Please correct this configuration."},
    {IDS_REPLY_TRY_LATER, "421 Server temporarily unavailable.  Try again later."},
    {IDS_SETUP_CAPTION, "Corvex Setup"},
    {IDS_ALREADY_RUNNING, "This application is already running!"},
    {IDS_CONTACT_ADDRESS, "corvex@halvane.example"},
    {IDS_BROWSER_FAILED, "Unable to launch browser"},
    {IDS_UPDATE_URL, "https://halvane.example/corvex"},
    {IDS_ALREADY_CONFIGURING,
     "Corvex is already being configured in another window.  Please finish that configuration "
     "first before attempting a different configuration session."},
    {IDS_CONNECTIONS_DELAYED,
     "Too many connections are open at once.  New connections have to wait until some of the "
     "open ones have ended."},
    {IDS_SECURE_NOT_OFFERED,
     "The provider's server could not be reached securely: %1 does not offer STARTTLS."},
    {IDS_SECURE_REFUSED,
     "The provider's server could not be reached securely: %1 refused STARTTLS."},
    {IDS_SECURE_UNTRUSTED,
     "The provider's server could not be reached securely: the certificate of %1 is not trusted."},
    {IDS_SECURE_EXPIRED, "The provider's server could not be reached securely: the certificate of "
                         "%1 has expired or is not yet valid."},
    {IDS_SECURE_HOST_MISMATCH,
     "The provider's server could not be reached securely: the certificate is not valid for %1."},
    {IDS_SECURE_PROTOCOL_TOO_OLD, "The provider's server could not be reached securely: %1 offers "
                                  "no TLS version of 1.2 or later."},
    {IDS_SECURE_HANDSHAKE_FAILED,
     "The provider's server could not be reached securely: the TLS handshake with %1 failed."},
    {IDS_SECURE_CLOSED, "The provider's server could not be reached securely: %1 closed the "
                        "connection or stopped answering."},
    {IDS_SECURE_UNKNOWN_KIND, "The provider's server could not be reached securely: the connection "
                              "security chosen for %1 is not known to this version of Corvex."},
    {IDS_REPLY_TLS_NOT_AVAILABLE, "454 4.7.0 TLS not available"},
    {IDS_NO_RUNTIME_FOLDER,
     "Unable to start, as there is no private folder for Corvex's locks, so it cannot make sure "
     "that it runs only once.  Set XDG_RUNTIME_DIR to a folder that only you can use."},
    {IDS_CONNECTION_LOG_FAILED, "Corvex: the connection log cannot be written (%1).  Mail is "
                                "still relayed, and the Connections window still lists each "
                                "connection."},
    {IDS_CONNECTION_LOG_BEHIND, "Corvex: the connection log fell behind and left out %1 "
                                "connections."},
    {IDS_CONNECTIONS_MENU, "&Connections..."},

    // The provider's sign-in.
    {IDS_SIGNIN_IN_THE_CLEAR,
     "A provider with a sign-in needs a Connection security other than None: no login ever goes "
     "over the network in the clear.  Choose SSL/TLS or STARTTLS, as the provider says."},
    {IDS_MISSING_USER_NAME, "Please enter the user name that the provider knows you by."},
    {IDS_NO_KEYRING, "No keyring is available to keep the password: start a Secret Service (GNOME "
                     "Keyring, KeePassXC, KWallet) or keep it in a file only you can read."},
    {IDS_SECRETS_IN_FILE, "No keyring is available: the password is kept in the file %1, which "
                          "only you can read."},
    {IDS_PASSWORD_IN_KEYRING, "(kept in the keyring)"},
    {IDS_PASSWORD_IN_FILE, "(kept in the file)"},
    {IDS_SECRETS_FILE_FAILED, "The file for the passwords could not be made: %1"},
    {IDS_SECRET_NOT_KEPT, "The sign-in of the provider %1 could not be changed, so it may have to "
                          "be entered again: "},
    {IDS_SECRET_NO_SERVICE, "no keyring is available, and no file was chosen to keep it."},
    {IDS_SECRET_LOCKED, "the keyring is locked and was not unlocked."},

    // The relay's own login at a provider's server.
    {IDS_SIGNIN_REFUSED, "Corvex could not sign in to %1 for the mail program: the server refused "
                         "the login.  Enter the provider's password again in Setup, or run "
                         "corvex --sign-in with the provider's name."},
    {IDS_SIGNIN_NO_MECHANISM, "Corvex could not sign in to %1 for the mail program: its server "
                              "offers neither AUTH PLAIN nor AUTH LOGIN."},
    {IDS_SIGNIN_NO_PASSWORD, "Corvex could not sign in to %1 for the mail program: no password "
                             "is kept for it.  Enter it in Setup, or run corvex --sign-in with "
                             "the provider's name."},
    {IDS_SIGNIN_NO_KEYRING, "Corvex could not sign in to %1 for the mail program: no keyring is "
                            "available to read its password from.  Start a Secret Service, or "
                            "keep the password in a file only you can read (Setup)."},
    {IDS_SIGNIN_LOCKED, "Corvex could not sign in to %1 for the mail program: the keyring is "
                        "locked.  Unlock it, then send again."},
    {IDS_SIGNIN_UNKNOWN_METHOD, "The sign-in method chosen for %1 is not known to this version of "
                                "Corvex, so nothing is relayed to it without its login."},
    {IDS_SIGNIN_IN_CLEAR, "Corvex does not sign in to %1 without connection security: no login "
                          "ever goes over the network in the clear.  Choose SSL/TLS or STARTTLS "
                          "for it in Setup."},
    {IDS_REPLY_OTHER_USER,
     "530 5.7.0 This relay signs in only for the user it runs as.  Do not retry."},
    {IDS_SIGNIN_NEEDED, "Sign-in needed: %1"},
    {IDS_RELAY_OAUTH_NEEDED, "Corvex could not sign in to %1 for the mail program: its OAuth 2.0 "
                             "sign-in is needed again.  In Setup, edit the provider and press "
                             "Sign in..., or run corvex --sign-in with the provider's name."},
    {IDS_RELAY_OAUTH_UNREACHABLE, "Corvex could not sign in to %1 for the mail program: its "
                                  "token endpoint could not be reached.  Try again later."},
    {IDS_RELAY_OAUTH_NO_MECHANISM, "Corvex could not sign in to %1 for the mail program: its "
                                   "server offers neither AUTH XOAUTH2 nor AUTH OAUTHBEARER."},
    {IDS_RELAY_OAUTH_REFUSED, "Corvex could not sign in to %1 for the mail program: the server "
                              "refused its OAuth 2.0 access token.  In Setup, edit the provider "
                              "and press Sign in..., or run corvex --sign-in with the provider's "
                              "name."},
    {IDS_SECURE_EXPECTS_TLS, "The provider's server could not be reached securely: %1 expects "
                             "SSL/TLS from the first byte: choose SSL/TLS."},
    {IDS_SECURE_ANSWERED_PLAIN, "The provider's server could not be reached securely: %1 "
                                "answered without encryption: choose STARTTLS."},
    {IDS_SIGNIN_KEYRING_FAILED, "Corvex could not sign in to %1 for the mail program: its "
                                "password could not be read from the keyring."},
    // OAuth 2.0 sign-in.
    {IDS_OAUTH_BROWSER_DONE, "Corvex has your sign-in.  You can close this page and go back to "
                             "Corvex."},
    {IDS_OAUTH_BROWSER_REFUSED, "Corvex did not take this sign-in.  Go back to Corvex to see why "
                                "and to sign in again."},
    {IDS_OAUTH_NO_CLIENT_ID, "no client id is set for this provider"},
    {IDS_OAUTH_NO_REFRESH_TOKEN, "Corvex keeps no sign-in for this provider"},
    {IDS_OAUTH_INSECURE_ENDPOINT, "the sign-in address %1 is not an https address"},
    {IDS_OAUTH_NO_ENDPOINT, "the sign-in address needed is not set"},
    {IDS_OAUTH_UNREACHABLE, "the sign-in server cannot be reached (%1)"},
    {IDS_OAUTH_BAD_ANSWER, "the sign-in server's answer is not a token (%1)"},
    {IDS_OAUTH_KEYRING, "the keyring cannot give or keep the sign-in (%1)"},
    {IDS_OAUTH_WRONG_STATE, "the browser brought back a sign-in that Corvex did not ask for"},
    {IDS_OAUTH_NO_CODE, "the browser brought back no sign-in code"},
    {IDS_OAUTH_NO_REFRESH_ISSUED,
     "the sign-in server gave no refresh token (the scope needs offline access)"},
    {IDS_OAUTH_TIMED_OUT, "the sign-in was not finished in time"},
    {IDS_OAUTH_CANCELLED, "the sign-in was cancelled"},
    {IDS_OAUTH_NO_LISTENER, "no local port could be opened for the browser's answer"},
    {IDS_OAUTH_NO_BROWSER, "the browser could not be opened"},
    {IDS_OAUTH_KEYRING_LOCKED, "the keyring is locked"},
    {IDS_OAUTH_NO_KEYRING, "no keyring is available to keep the sign-in"},
    // IPv6 (260-279).
    {IDS_INVALID_NETBLOCK6,
     "That is not a valid IPv6 network block.  Enter the network's first address in IPv6 form "
     "and its prefix length (up to 128) in the size field.  This should be the network block "
     "used for dialup accounts at this provider.\n\nExamples: 2001:db8:10:: or fd00:1:2::"},
    // Answers that say what is wrong and how to mend it.
    {IDS_PROVIDER_UNREACHABLE, "The provider's server %1 could not be reached: %2."},
    {IDS_CAUSE_NAME_UNKNOWN, "the name is not known"},
    {IDS_CAUSE_REFUSED, "the connection was refused"},
    {IDS_CAUSE_TIMED_OUT, "it did not answer in time"},
    {IDS_CAUSE_UNREACHABLE, "the network or the host is unreachable"},
    {IDS_CAUSE_OTHER, "the system reported error %1"},
    {IDS_AUTOSELECT_NO_MATCH,
     "No provider has been selected: Auto Select is on, and no provider's rule matches this "
     "machine's addresses (%1) or an active network connection.  Run corvex --explain in a "
     "terminal to see each rule and why it does not match."},
    {IDS_LOCAL_PORT_PRIVILEGED,
     "Unable to start the local server: only privileged programs may listen on port %1.  Either "
     "choose a port above 1023, such as 2525, on the Options page of the setup and use the same "
     "port in the mail programs, or %2"},
    {IDS_CAPABILITY_ADVICE,
     "have the administrator give Corvex's port helper the right to listen on it:\n\n    sudo "
     "setcap cap_net_bind_service=+ep %1\n\nthen press Restart."},
    {IDS_LOCAL_PORT_HELD_BY, "Port %1 is in use by %2."},
    {IDS_LOCAL_PORT_HELD, "Port %1 is in use."},
    {IDS_MACHINE_STORE_DAMAGED,
     "The shared settings store %1 is damaged or is not a settings store.  Corvex goes on "
     "without the shared providers and leaves the file unchanged; the administrator can mend "
     "or remove it."},
    {IDS_NO_ADDRESSES, "none"},
    // Start-up refusals and warnings of a hardened start (ids 280-299).
    {IDS_ELEVATED_CLEARED,
     "corvex: runs with more privileges than its user (a file capability or set-user-ID), so "
     "it cleared what the toolkit and the desktop libraries would load from (%1).  Give the "
     "capability to corvex-bind, never to corvex (see corvex(1))."},
    {IDS_STYLE_SHEET_REFUSED,
     "corvex: the style sheet %1 is not a readable regular file of at most 1 MiB; Corvex does "
     "not start."},
    {IDS_PLATFORM_FAILED, "corvex: the display platform \"%1\" cannot be loaded; Corvex does not "
                          "start.  Leave out -platform and QT_QPA_PLATFORM to let Corvex choose."},
    {IDS_SOCKET_LIBRARY_MISSING,
     "Unable to start, as the socket library %1 is missing, and there is none beside the "
     "program or in the build tree it was built in."},
    {IDS_TLS_LOST_DAMAGED, "The secure connection to the server failed: the server sent data "
                           "that is not valid TLS."},
    {IDS_TLS_LOST_OVERFLOW, "The secure connection to the server failed: the server sent a "
                            "record longer than TLS allows."},
    {IDS_TLS_LOST_TRUNCATED, "The secure connection to the server ended without the server's "
                             "close_notify, so what it sent last may be cut off."},
    {IDS_TLS_LOST_RENEGOTIATION, "The secure connection to the server failed: the server asked "
                                 "to renegotiate, which Corvex refuses."},
    // The provider dialog's OAuth 2.0 fields.
    {IDS_OAUTH_SIGNED_IN, "Signed in as %1"},
    {IDS_OAUTH_NOT_SIGNED_IN, "Not signed in"},
    {IDS_OAUTH_SIGN_IN_AGAIN, "Sign-in needed again: %1"},
    {IDS_OAUTH_SIGNED_IN_ANON, "Signed in"},
    {IDS_OAUTH_WAITING, "Waiting for the browser: finish the sign-in there."},
    {IDS_OAUTH_SIGN_IN_FAILED, "The sign-in did not succeed: %1"},
    {IDS_MISSING_CLIENT_ID, "Please enter the client id of your own registration with the "
                            "provider (a desktop app, or public client, with the redirect "
                            "http://127.0.0.1; see Help)."},
    {IDS_MISSING_TOKEN_URL, "Please enter the provider's token URL."},
    {IDS_OAUTH_URL_NOT_HTTPS, "The address %1 is not an https address: Corvex sends a sign-in "
                              "only over https (plain http only to 127.0.0.1)."},
    {IDS_OAUTH_NO_KEYRING_NOTE, "No keyring is available to keep the sign-in: start a Secret "
                                "Service (GNOME Keyring, KeePassXC, KWallet) or keep it in a file "
                                "only you can read."},
};

} // namespace

// Loads the text and puts subject in place of its first "%1". For example, IDS_OAUTH_SIGNED_IN
// with "ann" gives "Signed in as ann". Subject goes in as it is, without quoting or shortening,
// and an empty subject simply removes the placeholder. The texts in the table use "%1" at most
// once; a second one in the same text would stay visible to the user.
std::string FormatResourceString(UINT id, const std::string& subject) {
    // Works on its own copy, so filling in a value leaves the table's text untouched for the next
    // call. For an unknown number the copy is empty, the search below finds nothing, and the
    // caller gets an empty string without the subject in it.
    std::string text = LoadResourceString(id);
    // Position of the percent sign, counted from 0: in "Signed in as %1" it is 13. This is a plain
    // text search and not printf formatting, so other percent signs need no doubling and a subject
    // cannot act as a format.
    const std::size_t at = text.find("%1");
    // A text without the placeholder is allowed and comes back as it stands, with subject ignored.
    // The test is also needed because replace throws std::out_of_range when its position lies
    // beyond the end, as npos does. The length of 2 covers the two characters "%1". The search is
    // not repeated, so a "%1" inside subject stays as it is.
    if (at != std::string::npos)
        text.replace(at, 2, subject);
    // The caller owns the result and can extend it, which suits texts that serve as a lead-in to a
    // reason or follow a reply code.
    return text;
}

// Fills "%1" with first and "%2" with second, chosen over the other overload by the number of
// arguments. For example, IDS_LOCAL_PORT_HELD_BY with "2525" and "mailer" gives "Port 2525 is in
// use by mailer." A value can itself be a text from the table: IDS_CAPABILITY_ADVICE is worded to
// continue the "or %2" at the end of IDS_LOCAL_PORT_PRIVILEGED.
std::string FormatResourceString(UINT id, const std::string& first, const std::string& second) {
    // The "%1" step is over before second goes in, so a "%1" inside second is not filled here. A
    // caller that passes a text with its own placeholder as second, such as IDS_CAPABILITY_ADVICE
    // with its path, has to format that text first.
    std::string text = FormatResourceString(id, first);
    // The position has to be searched for after the first replacement, because that one shifts
    // what follows it. In "Port %1 is in use by %2." the second placeholder starts at 21, but once
    // "2525" has replaced "%1" it starts at 23.
    const std::size_t at = text.find("%2");
    // As with "%1", a text without this placeholder is left alone and second is dropped without
    // notice. That also covers the unknown number, whose text is still empty at this point.
    if (at != std::string::npos)
        text.replace(at, 2, second);
    // Holds both values where the text had both placeholders; with only "%1" in the text, the
    // result equals that of the one-value overload.
    return text;
}

// Finds the text by comparing id with each entry in turn and returns a copy with any placeholders
// still in it. Callers that need a value in the text go through FormatResourceString instead. An
// unknown number is not reported in any way, so a new IDS_ constant needs its table entry as well,
// or its message comes out blank.
std::string LoadResourceString(UINT id) {
    // A linear scan does not depend on the order of the entries, so a new text can go into the
    // group it belongs to. The cost grows with the size of the table, and each call repeats the
    // scan, as no result is remembered.
    for (const Entry& entry : kStrings) {
        // The first match ends the search, and the return converts the literal to a std::string,
        // so the caller can change its copy freely.
        if (entry.id == id)
            return entry.text;
    }
    // Reached only when no entry has this number. An empty string, unlike a null pointer, lets the
    // formatting functions search the result without a check of their own.
    return std::string();
}
