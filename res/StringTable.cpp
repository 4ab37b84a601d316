// The program's string table: every message, reply line and caption text that the
// program shows or sends, by number. Texts are kept byte for byte as they are shown,
// double spaces after full stops included.
#include "res/StringTable.h"

#include "res/StringIds.h"

#include <iterator>

namespace {

struct Entry {
    UINT id;
    const char* text;
};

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
};

} // namespace

std::string FormatResourceString(UINT id, const std::string& subject) {
    std::string text = LoadResourceString(id);
    const std::size_t at = text.find("%1");
    if (at != std::string::npos)
        text.replace(at, 2, subject);
    return text;
}

std::string LoadResourceString(UINT id) {
    for (const Entry& entry : kStrings) {
        if (entry.id == id)
            return entry.text;
    }
    return std::string();
}
