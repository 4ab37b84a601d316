// The client session cache (see "Session resumption" in TlsSession.h): kept
// sessions by resumption key, in memory only. The TLS machinery's own client
// cache hands every session a handshake agrees (TLS 1.3 tickets come after the
// handshake, while the session reads) to KeepSession, which files a copy of it
// under the key of the connection it came from.
//
// Copies, both ways: the machinery marks a connection's session as not to be
// resumed when that connection ends without its close_notify, which is how
// most relayed connections end (the server closes, and the mail program's end
// is passed on as it comes). The kept copy is not marked, and each connection
// is offered a copy of its own.
#include "platform/tls/TlsClientContext.h"

#include <map>
#include <mutex>
#include <string>

namespace tls {
namespace {

// Keys kept at most; past that the cache starts again empty.
constexpr std::size_t kMostSessions = 1024;
constexpr char kOwnerEnd = '\0'; // ends the owner part of a key

struct Kept {
    std::mutex lock;
    std::map<std::string, SSL_SESSION*> sessions; // one reference held for each
};

// Never destroyed: sessions may end on threads that outlive static objects.
Kept& TheKept() {
    static Kept* const kept = new Kept;
    return *kept;
}

std::string OwnerOf(const std::string& key) {
    return key.substr(0, key.find(kOwnerEnd));
}

// Drops the kept sessions of owner (all when empty) but the one under except;
// under the lock.
void DropOwner(Kept& kept, const std::string& owner, const std::string& except) {
    for (auto it = kept.sessions.begin(); it != kept.sessions.end();) {
        if (it->first != except && (owner.empty() || OwnerOf(it->first) == owner)) {
            SSL_SESSION_free(it->second);
            it = kept.sessions.erase(it);
        } else {
            ++it;
        }
    }
}

int KeyIndex() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// The context's new-session call: keeps a copy of session under the key of
// ssl, if it has one. 0: the session's reference stays the machinery's.
int KeepSession(SSL* ssl, SSL_SESSION* session) {
    const auto* key = static_cast<const std::string*>(SSL_get_ex_data(ssl, KeyIndex()));
    if (key == nullptr || key->empty() || SSL_SESSION_is_resumable(session) != 1)
        return 0;
    SSL_SESSION* copy = SSL_SESSION_dup(session);
    if (copy == nullptr)
        return 0;
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.sessions.size() >= kMostSessions && kept.sessions.count(*key) == 0)
        DropOwner(kept, {}, {});
    DropOwner(kept, OwnerOf(*key), *key);
    SSL_SESSION*& slot = kept.sessions[*key];
    if (slot != nullptr)
        SSL_SESSION_free(slot);
    slot = copy;
    return 0;
}

} // namespace

std::string ResumptionKey(const std::string& owner, const std::string& rest) {
    return owner.substr(0, owner.find(kOwnerEnd)) + kOwnerEnd + rest;
}

void ForgetSessions(const std::string& owner) {
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> hold(kept.lock);
    DropOwner(kept, owner, {});
}

namespace detail {

void EnableSessionCache(SSL_CTX* context) {
    // The machinery's own store is keyed by nothing we choose; ours is.
    SSL_CTX_set_session_cache_mode(context,
                                   SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, KeepSession);
}

void TieToKey(SSL* ssl, const std::string* key) {
    if (KeyIndex() < 0 || SSL_set_ex_data(ssl, KeyIndex(), const_cast<std::string*>(key)) != 1)
        return; // no key: a full handshake, nothing kept
    Kept& kept = TheKept();
    std::lock_guard<std::mutex> hold(kept.lock);
    const auto it = kept.sessions.find(*key);
    if (it == kept.sessions.end())
        return;
    SSL_SESSION* copy = SSL_SESSION_dup(it->second);
    if (copy == nullptr)
        return;
    SSL_set_session(ssl, copy); // takes a reference of its own
    SSL_SESSION_free(copy);
}

} // namespace detail
} // namespace tls
