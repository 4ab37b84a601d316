// Numbers of the string-table texts (see res/StringTable.h). Every part of the
// program names the texts it shows or sends by these numbers.
#pragma once

#include "platform/core/WinTypes.h"

constexpr UINT IDS_ABOUTBOX = 101;                // system-menu item that opens the About box
constexpr UINT IDS_SOCKETS_INIT_FAILED = 103;     // start-up: the socket support cannot be started
constexpr UINT IDS_CONFIRM_EXIT = 104;            // question before the program exits
constexpr UINT IDS_DUPLICATE_PROVIDER = 106;      // provider editor: the name is taken
constexpr UINT IDS_VERSION_TEXT = 107;            // version shown in the Feedback Directions window
constexpr UINT IDS_CONFIRM_REMOVE_PROVIDER = 109; // question before a provider is deleted
constexpr UINT IDS_PRODUCT_TIP =
    111; // notification-icon tip and product text of the Feedback Directions window
constexpr UINT IDS_INVALID_DOMAIN = 112;          // provider editor: bad domain
constexpr UINT IDS_INVALID_NETBLOCK = 113;        // provider editor: bad network block
constexpr UINT IDS_MISSING_PROVIDER_NAME = 114;   // provider editor: empty name
constexpr UINT IDS_INVALID_HOSTNAME = 115;        // provider editor: bad server name
constexpr UINT IDS_CONNECT_FAILED = 117;          // relay: the provider's server cannot be reached
constexpr UINT IDS_THREAD_START_FAILED = 118;     // a worker thread cannot be started
constexpr UINT IDS_LOCAL_SERVER_FAILED = 119;     // the local port cannot be opened
constexpr UINT IDS_NETWORK_ERROR = 120;           // an accept failed; the listener stopped
constexpr UINT IDS_SHUTDOWN_IN_PROGRESS = 121;    // Restart while the relay is still stopping
constexpr UINT IDS_NO_PROVIDER_SELECTED = 122;    // relay: no current provider
constexpr UINT IDS_REPLY_NONLOCAL_REJECTED = 123; // reply line to a peer that is not this machine
constexpr UINT IDS_PROVIDER_IS_SELF = 124;        // relay: the provider is this relay itself
constexpr UINT IDS_REPLY_TRY_LATER = 125;         // reply line when a connection cannot be routed
constexpr UINT IDS_SETUP_CAPTION = 126;           // caption of the setup sheet
constexpr UINT IDS_ALREADY_RUNNING = 128;         // a second instance found no running window
constexpr UINT IDS_CONTACT_ADDRESS = 130;         // built-in address of the Feedback command
constexpr UINT IDS_BROWSER_FAILED = 131;          // the mail program or browser cannot be started
constexpr UINT IDS_UPDATE_URL = 133;              // built-in page of the Website command
constexpr UINT IDS_ALREADY_CONFIGURING = 137;     // a configuration session is already open
constexpr UINT IDS_CONNECTIONS_DELAYED =
    138; // the relay ran out of descriptors or memory for a while

// Why the provider's server could not be reached securely ("%1" is the server
// as entered). Each is both the box and, after "421 4.7.0 ", the reply line.
constexpr UINT IDS_SECURE_NOT_OFFERED = 139;   // the server does not offer STARTTLS
constexpr UINT IDS_SECURE_REFUSED = 140;       // the server refused STARTTLS
constexpr UINT IDS_SECURE_UNTRUSTED = 141;     // certificate from an unknown issuer, or self-signed
constexpr UINT IDS_SECURE_EXPIRED = 142;       // certificate expired or not yet valid
constexpr UINT IDS_SECURE_HOST_MISMATCH = 143; // certificate for another name
constexpr UINT IDS_SECURE_PROTOCOL_TOO_OLD = 144; // nothing of TLS 1.2 or later
constexpr UINT IDS_SECURE_HANDSHAKE_FAILED = 145; // any other handshake failure
constexpr UINT IDS_SECURE_CLOSED = 146; // the server closed or went silent during the set-up
constexpr UINT IDS_SECURE_UNKNOWN_KIND =
    147; // a kind of connection security this version does not know
constexpr UINT IDS_REPLY_TLS_NOT_AVAILABLE = 148; // reply line to a mail program's own STARTTLS
constexpr UINT IDS_NO_RUNTIME_FOLDER = 149;       // no private folder for the instance lock

// The connection log's own lines on standard error.
constexpr UINT IDS_CONNECTION_LOG_FAILED = 150; // its file cannot be written ("%1": what failed)
constexpr UINT IDS_CONNECTION_LOG_BEHIND = 151; // records left out while behind ("%1": how many)

constexpr UINT IDS_CONNECTIONS_MENU = 160; // system-menu item that opens the Connections window

// The provider's sign-in: the provider dialog and the keyring changes of the setup sheet's OK.
constexpr UINT IDS_SIGNIN_IN_THE_CLEAR = 170; // a sign-in with connection security "None"
constexpr UINT IDS_MISSING_USER_NAME = 171;   // the password sign-in without a user name
constexpr UINT IDS_NO_KEYRING = 172;          // no Secret Service answers and no file is chosen
constexpr UINT IDS_SECRETS_IN_FILE = 173;     // the file keeps the secrets ("%1": its path)
constexpr UINT IDS_PASSWORD_IN_KEYRING = 174; // hint of the password field: one is kept
constexpr UINT IDS_PASSWORD_IN_FILE = 175;    // the same, while the file keeps the secrets
constexpr UINT IDS_SECRETS_FILE_FAILED = 176; // the file cannot be chosen ("%1": why)
constexpr UINT IDS_SECRET_NOT_KEPT = 177;     // a keyring change of OK failed ("%1": the provider)
constexpr UINT IDS_SECRET_NO_SERVICE = 178;   // why: no keyring and no file
constexpr UINT IDS_SECRET_LOCKED = 179;       // why: the keyring stayed locked

// The relay's own login at a provider's server ("%1": the provider's name).
constexpr UINT IDS_SIGNIN_REFUSED = 190;        // the server refused the login (its reply follows)
constexpr UINT IDS_SIGNIN_NO_MECHANISM = 191;   // the server offers neither PLAIN nor LOGIN
constexpr UINT IDS_SIGNIN_NO_PASSWORD = 192;    // no password is kept for the provider
constexpr UINT IDS_SIGNIN_NO_KEYRING = 193;     // no keyring answers to read it from
constexpr UINT IDS_SIGNIN_LOCKED = 194;         // the keyring is locked
constexpr UINT IDS_SIGNIN_UNKNOWN_METHOD = 195; // a sign-in method this version does not know
constexpr UINT IDS_SIGNIN_IN_CLEAR = 196;       // a sign-in without connection security
constexpr UINT IDS_REPLY_OTHER_USER = 197;      // reply line to a peer of another user
constexpr UINT IDS_SIGNIN_NEEDED = 198;         // status and tip: a provider needs its login again
constexpr UINT IDS_SIGNIN_KEYRING_FAILED = 199; // the keyring failed otherwise ("%1": provider)

// A connection security that does not fit the server's port ("%1": the server).
constexpr UINT IDS_SECURE_EXPECTS_TLS = 310;    // STARTTLS chosen, the server speaks TLS at once
constexpr UINT IDS_SECURE_ANSWERED_PLAIN = 311; // SSL/TLS chosen, the server greets in plain text

// OAuth 2.0 sign-in: the pages the browser shows after the redirect, and why a
// sign-in or a token did not come (each a reason that follows "Sign-in needed
// again: " or a 421 line's lead-in; "%1" as noted).
constexpr UINT IDS_OAUTH_BROWSER_DONE = 200;      // page: the sign-in came back
constexpr UINT IDS_OAUTH_BROWSER_REFUSED = 201;   // page: it came back refused or not ours
constexpr UINT IDS_OAUTH_NO_CLIENT_ID = 202;      // the provider has no client id
constexpr UINT IDS_OAUTH_NO_REFRESH_TOKEN = 203;  // no sign-in is kept for the provider
constexpr UINT IDS_OAUTH_INSECURE_ENDPOINT = 204; // an endpoint not https ("%1": its address)
constexpr UINT IDS_OAUTH_NO_ENDPOINT = 205;       // the endpoint needed is not set
constexpr UINT IDS_OAUTH_UNREACHABLE = 206;       // no answer ("%1": the transfer's error)
constexpr UINT IDS_OAUTH_BAD_ANSWER = 207;        // no token in it ("%1": e.g. "HTTP 404")
constexpr UINT IDS_OAUTH_KEYRING = 208;           // the keyring cannot give or keep it ("%1": why)
constexpr UINT IDS_OAUTH_WRONG_STATE = 209;       // the redirect is not of this sign-in
constexpr UINT IDS_OAUTH_NO_CODE = 210;           // the redirect has no code
constexpr UINT IDS_OAUTH_NO_REFRESH_ISSUED = 211; // the server gave no refresh token
constexpr UINT IDS_OAUTH_TIMED_OUT = 212;         // the user did not finish in time
constexpr UINT IDS_OAUTH_CANCELLED = 213;         // the sign-in was cancelled
constexpr UINT IDS_OAUTH_NO_LISTENER = 214;       // no loopback port for the redirect
constexpr UINT IDS_OAUTH_NO_BROWSER = 215;        // the browser could not be opened
constexpr UINT IDS_OAUTH_KEYRING_LOCKED = 216;    // the keyring is locked (a relay never prompts)
constexpr UINT IDS_OAUTH_NO_KEYRING = 217;        // no Secret Service answers, no file chosen

// The relay's OAuth 2.0 login at a provider's server ("%1": the provider's name).
constexpr UINT IDS_RELAY_OAUTH_NEEDED = 312;      // no usable grant: sign in again (reason follows)
constexpr UINT IDS_RELAY_OAUTH_UNREACHABLE = 313; // the token endpoint cannot be reached
constexpr UINT IDS_RELAY_OAUTH_NO_MECHANISM = 314; // neither XOAUTH2 nor OAUTHBEARER offered
constexpr UINT IDS_RELAY_OAUTH_REFUSED = 315;      // the server refused the access token
// IPv6 (260-279).
constexpr UINT IDS_INVALID_NETBLOCK6 = 260; // provider editor: bad IPv6 network block
// Answers that say what is wrong and how to mend it.
constexpr UINT IDS_PROVIDER_UNREACHABLE = 230; // "%1" server:port as entered, "%2" the cause;
                                               // after "421 4.4.1 " the reply line, after
                                               // text 117 and a blank line the box
constexpr UINT IDS_CAUSE_NAME_UNKNOWN = 231;   // the causes of IDS_PROVIDER_UNREACHABLE
constexpr UINT IDS_CAUSE_REFUSED = 232;
constexpr UINT IDS_CAUSE_TIMED_OUT = 233;
constexpr UINT IDS_CAUSE_UNREACHABLE = 234;
constexpr UINT IDS_CAUSE_OTHER = 235;           // "%1": the system's error number
constexpr UINT IDS_AUTOSELECT_NO_MATCH = 236;   // relay: Auto Select on, no rule matches
                                                // ("%1": this machine's addresses)
constexpr UINT IDS_LOCAL_PORT_PRIVILEGED = 237; // the local port needs a privilege ("%1": port)
constexpr UINT IDS_CAPABILITY_ADVICE = 238;     // how to give it ("%1": the port helper's path)
constexpr UINT IDS_LOCAL_PORT_HELD_BY = 239;    // after text 119: "%1" port, "%2" the holder
constexpr UINT IDS_LOCAL_PORT_HELD = 240;       // after text 119: "%1" port, holder unknown
constexpr UINT IDS_MACHINE_STORE_DAMAGED = 241; // the shared store is no store ("%1": its file)
constexpr UINT IDS_NO_ADDRESSES = 242;          // IDS_AUTOSELECT_NO_MATCH's "%1" without any

// Start-up refusals and warnings of a hardened start (ids 280-299).
constexpr UINT IDS_ELEVATED_CLEARED = 280;       // elevated start ("%1": the variables cleared)
constexpr UINT IDS_STYLE_SHEET_REFUSED = 281;    // -stylesheet names no small regular file ("%1")
constexpr UINT IDS_PLATFORM_FAILED = 282;        // the toolkit's platform cannot load ("%1")
constexpr UINT IDS_SOCKET_LIBRARY_MISSING = 283; // the socket library is nowhere ("%1": its path)
// Why a secure connection failed after its set-up: the record's string id.
constexpr UINT IDS_TLS_LOST_DAMAGED = 284;       // the server sent what is not valid TLS
constexpr UINT IDS_TLS_LOST_OVERFLOW = 285;      // a record longer than TLS allows
constexpr UINT IDS_TLS_LOST_TRUNCATED = 286;     // the end came without close_notify
constexpr UINT IDS_TLS_LOST_RENEGOTIATION = 287; // a renegotiation, refused
// The provider dialog's OAuth 2.0 fields: the sign-in status line, its checks.
constexpr UINT IDS_OAUTH_SIGNED_IN = 218;       // status: a sign-in is kept ("%1": the account)
constexpr UINT IDS_OAUTH_NOT_SIGNED_IN = 219;   // status: none is kept
constexpr UINT IDS_OAUTH_SIGN_IN_AGAIN = 220;   // status: the server refused it ("%1": why)
constexpr UINT IDS_OAUTH_SIGNED_IN_ANON = 221;  // status: a sign-in is kept, no account known
constexpr UINT IDS_OAUTH_WAITING = 222;         // status: the browser sign-in is under way
constexpr UINT IDS_OAUTH_SIGN_IN_FAILED = 223;  // box: "Sign in..." did not succeed ("%1": why)
constexpr UINT IDS_MISSING_CLIENT_ID = 224;     // OAuth 2.0 without a client id
constexpr UINT IDS_MISSING_TOKEN_URL = 225;     // OAuth 2.0 without a token URL
constexpr UINT IDS_OAUTH_URL_NOT_HTTPS = 226;   // an endpoint not https ("%1": the address)
constexpr UINT IDS_OAUTH_NO_KEYRING_NOTE = 227; // no Secret Service answers and no file is chosen
