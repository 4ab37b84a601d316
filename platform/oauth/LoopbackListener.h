// Where the browser brings a sign-in back: an HTTP listener on
// http://127.0.0.1:<free port>/, IPv4 loopback only, that takes one redirect
// and then closes. It answers the browser with a short page of the caller's
// text (saying to go back to Corvex) and hands the code to the sign-in.
#pragma once

#include "platform/oauth/OAuth.h"

#include <atomic>
#include <chrono>
#include <string>

namespace oauth {

// The pages the browser shows after the redirect: plain text, made into a
// small HTML page here (escaped). From the string table, chosen by the caller.
struct BrowserPages {
    std::string done;    // the sign-in came back
    std::string refused; // it came back refused, or with a state not ours
};

// The redirect's outcome. status Ok: code is the authorization code. Refused:
// problem is ServerError (the server's error and error_description, as they
// came), WrongState or NoCode. Cancelled: TimedOut or CancelledByCaller.
struct Redirect {
    Status status = Status::Ok;
    Problem problem;
    std::string code;
};

class LoopbackListener {
public:
    // Listens on 127.0.0.1 at a port the system chooses; Listening() says
    // whether that worked.
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    bool Listening() const { return m_socket >= 0; }
    // "http://127.0.0.1:<port>/", the redirect_uri of the sign-in.
    std::string RedirectUri() const;

    // Waits up to wait for the browser's redirect carrying state, answers it
    // with a page, and closes the listener (whatever came). A request for
    // another path than "/" (a browser's icon request) gets a 404 and is not
    // the redirect; a connection that sends nothing within 10 s is dropped.
    // cancel, when given, is looked at about every 200 ms.
    Redirect Wait(const std::string& state, const BrowserPages& pages,
                  std::chrono::milliseconds wait, const std::atomic<bool>* cancel = nullptr);

private:
    int m_socket = -1;
    unsigned m_port = 0;
};

} // namespace oauth
