// ServerSignIn: the relay's own login at a provider's server, made for the mail
// program once the leg to the server is encrypted, and the local answers that a
// mail program's own login gets instead. What either side sends for a login is
// never logged, shown or passed on.
#pragma once

#include <functional>
#include <string>

class CSimpleSocket;
class LineReader;

// Who the relay signs in as, and with what.
struct Login {
    enum Kind {
        Password, // AUTH PLAIN, else LOGIN, with the user name and the password
        OAuth,    // AUTH XOAUTH2, else OAUTHBEARER, with the user name and an access token
    } kind = Password;
    std::string user;     // the provider's user name
    std::string password; // from the keyring, or the access token; never written anywhere
    std::string host;     // the server as entered and its port, which OAUTHBEARER names
    unsigned port = 0;
    // Gets a newer secret into password, true when there is one other than
    // the one refused, to be tried once before a refusal counts: a password
    // the relay remembered is read from the keyring again, an access token the
    // server called invalid is refreshed. Empty: there is none to get.
    std::function<bool(std::string& password)> readAgain;
};

struct SignInOutcome {
    enum Kind {
        SignedIn,    // the server accepted the login
        Refused,     // it answered with anything but 2xx; reply holds its line
        NoMechanism, // it offers neither PLAIN nor LOGIN
        Closed,      // it closed or went silent
    } kind = Closed;
    std::string reply;         // Refused: the server's reply, its first line without the line end
    bool invalidToken = false; // Refused: the server's challenge said the token is not valid
};

// Signs in as login at server, whose EHLO reply (over the encrypted leg) was
// ehloReply: for a password AUTH PLAIN with the initial response when it is
// offered, else AUTH LOGIN's two steps; for a token AUTH XOAUTH2 when offered,
// else OAUTHBEARER, a 334 error challenge answered with the empty line and
// read. Nothing else is sent.
SignInOutcome SignInToServer(LineReader& fromServer, CSimpleSocket& server,
                             const std::string& ehloReply, const Login& login);

// Answers the mail program's own AUTH command (line, as received) locally:
// each step of its mechanism gets its challenge, the last its
// "235 2.7.0 Authentication successful"; a step answered with "*" cancels it
// with 501. What the mail program sent is dropped. False when it left.
bool AnswerOwnLogin(LineReader& fromClient, CSimpleSocket& client, const std::string& line);
