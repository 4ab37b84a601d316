// One Internet provider's outgoing mail server together with the rule by which the
// relay may pick it automatically, and the order in which providers stand in the
// user and shared lists. A Provider is a value: it is copied out of a list before
// use and carries no lock. Storage in the registry is built on top of this.
#pragma once

#include "General/KyArray.h"
#include "General/KyObject.h"
#include "platform/core/WinTypes.h"

#include <string>

class Provider : public KyObject {
public:
    Provider() = default;
    Provider(const Provider& other);
    Provider& operator=(const Provider& other);
    ~Provider() override = default;

    std::string name;          // name shown to the user; also the name of its registry key
    DWORD sequence = 0;        // position within its list
    std::string server;        // host name or dotted address of the outgoing SMTP server
    DWORD port = 25;           // TCP port of that server
    int scope = 0;             // 0 = shared provider, 1 = user provider
    int autoSelType = 0;       // 0 = by dial-up connection, 1 = by dial-up port parameters
    std::string dunConnection; // dial-up connection (phonebook entry) of rule 0
    std::string domain;        // domain of the provider's dial-up host names, rule 1
    std::string netblock;      // dotted network address of the dial-up block, rule 1
    DWORD netblockSize = 32;   // prefix length of netblock
    DWORD security = 0;        // connection to the server: 0 none, 1 SSL/TLS, 2 STARTTLS
    DWORD signIn = 0;          // who signs in to the server: kSignInMailProgram, kSignInPassword,
                               // kSignInOAuth; another value is kept as read and never relayed
    std::string userName;      // the login the relay signs in with (its secret is in the keyring)
    std::string oauthProfile;  // OAuth 2.0: "Microsoft 365", "Google" or "Custom"
    std::string authorizationUrl; // OAuth 2.0 endpoints: where the user consents,
    std::string tokenUrl;         // where codes and refresh tokens become access tokens,
    std::string deviceUrl;        // and the device authorization endpoint (may be empty)
    std::string oauthScope;       // the scope asked for, space-separated
    std::string clientId;         // the user's own client registration
    std::string storedName; // name under which it was last read from the store; empty if never
    int storedScope = 0;    // scope from which it was last read
};

// Values of Provider::security. A stored value other than these is kept as read
// (a later version may know more kinds); nothing is ever relayed in the clear
// for such a value.
constexpr DWORD kSecurityNone = 0;     // bytes relayed unchanged
constexpr DWORD kSecuritySslTls = 1;   // TLS from the first byte, usually port 465
constexpr DWORD kSecurityStartTls = 2; // plain greeting, then STARTTLS, usually port 587

// Values of Provider::signIn. A missing value reads as kSignInMailProgram, the
// behaviour of every provider stored before the setting existed.
constexpr DWORD kSignInMailProgram = 0; // the mail program's own login passes through unchanged
constexpr DWORD kSignInPassword = 1;    // the relay signs in with the user name and its password
constexpr DWORD kSignInOAuth = 2;       // the relay signs in with an OAuth 2.0 access token

// The user and the shared provider lists.
using ProviderList = KyArray<Provider>;

// -1, 0 or 1: the order of providers in a freshly loaded list. Ascending unsigned
// sequence first; equal sequences by name, byte by byte as unsigned characters up to
// the first NUL (so "B" goes before "a").
int CompareProviders(const Provider& a, const Provider& b);

// Inserts provider in front of the first record of list that compares greater
// (CompareProviders gives 1), or appends it when there is none; a record equal to
// ones already present goes after them. Returns the position it was given.
int InsertProviderInOrder(ProviderList& list, const Provider& provider);
