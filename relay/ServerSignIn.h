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
    std::string user;     // the provider's user name
    std::string password; // from the keyring; never written anywhere
    // When the password came from the relay's memory rather than the keyring:
    // reads it from the keyring again into password, true when that gives
    // another one, to be tried once before a refusal counts. Empty otherwise.
    std::function<bool(std::string& password)> readAgain;
};

struct SignInOutcome {
    enum Kind {
        SignedIn,    // the server accepted the login
        Refused,     // it answered with anything but 2xx; reply holds its line
        NoMechanism, // it offers neither PLAIN nor LOGIN
        Closed,      // it closed or went silent
    } kind = Closed;
    std::string reply; // Refused: the server's reply, its first line without the line end
};

// Signs in as login at server, whose EHLO reply (over the encrypted leg) was
// ehloReply: AUTH PLAIN with the initial response when it is offered, else
// AUTH LOGIN's two steps. Nothing else is sent.
SignInOutcome SignInToServer(LineReader& fromServer, CSimpleSocket& server,
                             const std::string& ehloReply, const Login& login);

// Answers the mail program's own AUTH command (line, as received) locally:
// each step of its mechanism gets its challenge, the last its
// "235 2.7.0 Authentication successful"; a step answered with "*" cancels it
// with 501. What the mail program sent is dropped. False when it left.
bool AnswerOwnLogin(LineReader& fromClient, CSimpleSocket& client, const std::string& line);
