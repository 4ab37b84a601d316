// Form POSTs over libcurl (see HttpPost.h).
#include "platform/oauth/HttpPost.h"

#include "platform/core/Environment.h"
#include "platform/oauth/OAuth.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace oauth {

namespace {

// A body of exactly 1,048,576 bytes still fits, since Collect refuses only a chunk that would take
// the total past this.
constexpr std::size_t kMaxBody = 1 << 20;

// curl_global_init is not safe to race with itself; every request passes here.
void InitialiseOnce() {
    // Threads arriving during the first call block until it has finished, so none reaches
    // curl_easy_init with libcurl half set up.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Strings from curl_url_get belong to libcurl's allocator, so they must go back through curl_free,
// not delete.
struct CharDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// A part that is absent and one that cannot be read both come back empty; EndpointAllowed relies
// on this, as an empty scheme or host fails its comparisons.
std::string Part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr)
        return std::string();
    std::unique_ptr<char, CharDeleter> owned(value);
    return std::string(value);
}

// libcurl calls this once per received chunk, with user pointing at the reply's body. Returning
// anything but the number of bytes offered makes curl_easy_perform fail, and PostForm then drops
// what was collected.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const std::size_t bytes = size * count;
    if (body->size() + bytes > kMaxBody)
        return 0; // ends the transfer: no token answer is this large
    body->append(data, bytes);
    return bytes;
}

// Leaves only RFC 3986's unreserved characters as they are, so a space becomes %20 and not '+'.
// The loop variable must stay unsigned: with a signed char, a byte above 0x7F would give a
// negative index into kHex.
std::string Escape(const std::string& text) {
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: '/' is 0x2F, so 2 and then 15 pick "2F" and the output is "%2F".
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

bool EndpointAllowed(const std::string& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK)
        return false;
    const std::string scheme = Part(url.get(), CURLUPART_SCHEME);
    if (scheme == "https")
        return !Part(url.get(), CURLUPART_HOST).empty();
    return scheme == "http" && Part(url.get(), CURLUPART_HOST) == "127.0.0.1";
}

// Keeps the order of the fields and any repeated names. Both sides are escaped before joining, so
// a separator inside a value cannot split it: {"a", "1&2"}, {"b", "x y"} gives "a=1%262&b=x%20y".
std::string FormEncode(const FormFields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty())
            out += '&';
        out += Escape(name);
        out += '=';
        out += Escape(value);
    }
    return out;
}

HttpReply PostForm(const std::string& url, const FormFields& fields) {
    HttpReply reply;
    if (!EndpointAllowed(url)) {
        reply.error = "not an https address: " + url;
        return reply;
    }
    InitialiseOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        reply.error = "the transfer could not be set up";
        return reply;
    }
    CURL* h = curl.get();
    // libcurl keeps only a pointer to the POST data, so this string must live, unchanged, until
    // curl_easy_perform returns.
    const std::string form = FormEncode(fields);
    // Starts empty so that, after a failure, an untouched buffer can be told from one libcurl has
    // written to.
    char errorText[CURL_ERROR_SIZE] = "";
    const std::string caFile = environment::Override("CORVEX_OAUTH_CA_FILE");
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> ownedHeaders(headers,
                                                                             curl_slist_free_all);
    // Has to be a long, because curl_easy_setopt is variadic and reads its numeric options as
    // long; 20 s becomes 20000.
    const long timeoutMs = std::chrono::milliseconds(kRequestTimeout).count();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // Relay threads must never be signalled by a name look-up's alarm.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    // The connection phase counts towards the total above as well, so the two limits do not add
    // up.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1");
    if (!caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, form.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(form.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Corvex");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        // Part of a body may have arrived before the failure; clearing it keeps a cut-off answer
        // from being parsed.
        reply.body.clear();
        reply.error = errorText[0] != '\0' ? errorText : curl_easy_strerror(code);
        return reply;
    }
    // Any HTTP status counts as answered, 4xx and 5xx included; telling success from refusal is
    // left to PostToEndpoint.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &reply.status);
    reply.answered = true;
    return reply;
}

} // namespace oauth
