// The device authorization grant (see DeviceSignIn.h).
#include "platform/oauth/DeviceSignIn.h"

#include "platform/oauth/TokenEndpoint.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace oauth {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds kSlowDownStep{5};
// The longest single sleep, and so about the longest time a cancel goes unnoticed while waiting
// between polls.
constexpr std::chrono::milliseconds kCancelSlice{100};

// A positive whole number of seconds from the answer, or fallback.
std::chrono::seconds Seconds(const std::map<std::string, std::string>& members, const char* name,
                             std::chrono::seconds fallback) {
    const std::string text = MemberOf(members, name);
    // strtol reads the leading digits: "30" gives 30 and "12.5" gives 12, while "abc", "0" and
    // "-5" give the fallback.
    const long value = text.empty() ? 0 : std::strtol(text.c_str(), nullptr, 10);
    return value > 0 ? std::chrono::seconds(value) : fallback;
}

// Sleeps until `until`; false when cancel was set first.
bool SleepUntil(Clock::time_point until, const std::atomic<bool>* cancel) {
    for (;;) {
        // Cancel is looked at before the clock, so it wins even when the time is already up. A
        // null cancel means the wait cannot be given up.
        if (cancel && cancel->load())
            return false;
        const auto now = Clock::now();
        if (now >= until)
            return true;
        // The last slice is cut to what is left: a wait of 250 ms sleeps about 100, 100 and 50 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(
            until - now, std::chrono::duration_cast<Clock::duration>(kCancelSlice)));
    }
}

SignInResult Cancelled(Reason reason) {
    SignInResult result;
    result.status = Status::Cancelled;
    result.problem.reason = reason;
    return result;
}

} // namespace

DeviceAuthorization StartDeviceSignIn(const Client& client, bool mayPrompt) {
    DeviceAuthorization authorization;
    // Refused is set in advance, so the check of the client id only has to add its reason. Each
    // later exit sets its own status, and Ok is set only at the end.
    authorization.status = Status::Refused;
    if (client.clientId.empty()) {
        authorization.problem.reason = Reason::NoClientId;
        return authorization;
    }
    FormFields fields{{"client_id", client.clientId}};
    if (!client.scope.empty())
        fields.emplace_back("scope", client.scope);
    if (!AddClientSecret(client, fields, mayPrompt, authorization.problem)) {
        authorization.status = Status::Keyring;
        return authorization;
    }
    const EndpointAnswer answer = PostToEndpoint(client.deviceUrl, fields);
    if (answer.status != Status::Ok) {
        const SignInResult failure = SignInFailure(answer);
        authorization.status = failure.status;
        authorization.problem = failure.problem;
        return authorization;
    }
    authorization.deviceCode = MemberOf(answer.members, "device_code");
    authorization.userCode = MemberOf(answer.members, "user_code");
    authorization.verificationUri = MemberOf(answer.members, "verification_uri");
    if (authorization.verificationUri.empty())
        authorization.verificationUri = MemberOf(answer.members, "verification_url");
    authorization.verificationUriComplete = MemberOf(answer.members, "verification_uri_complete");
    // The struct's own defaults, 5 s and 900 s, are passed as fallbacks and stay when the answer
    // gives no usable number.
    authorization.interval = Seconds(answer.members, "interval", authorization.interval);
    authorization.expiresIn = Seconds(answer.members, "expires_in", authorization.expiresIn);
    // Without a device code there is nothing to poll with, and without the user code and address
    // nothing to show the user. An answer lacking one of them therefore counts as BadAnswer,
    // although the request itself succeeded.
    if (authorization.deviceCode.empty() || authorization.userCode.empty() ||
        authorization.verificationUri.empty()) {
        authorization.status = Status::Unreachable;
        authorization.problem.reason = Reason::BadAnswer;
        authorization.problem.detail = "no device_code, user_code or verification_uri";
        return authorization;
    }
    authorization.status = Status::Ok;
    return authorization;
}

SignInResult FinishDeviceSignIn(const Client& client, const DeviceAuthorization& authorization,
                                const std::atomic<bool>* cancel, bool mayPrompt) {
    // The code's life is counted from this call, on the steady clock, so changes of the system
    // time do not matter.
    const auto expires = Clock::now() + authorization.expiresIn;
    std::chrono::seconds interval = authorization.interval;
    for (;;) {
        // Counted anew after each answer, so the time a request takes does not shorten the pause
        // before the next one.
        const auto next = Clock::now() + interval;
        // A poll that would come after the expiry is not waited for. With an interval of 5 s and a
        // life of 12 s, leaving out request time, polls come at 5 and 10 s, and the loop ends at
        // once instead of sleeping until 15 s.
        if (next > expires)
            return Cancelled(Reason::TimedOut);
        if (!SleepUntil(next, cancel))
            return Cancelled(Reason::CancelledByCaller);
        // Built afresh in each round, because the call below moves it away.
        FormFields grant{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                         {"device_code", authorization.deviceCode}};
        TokenAnswer tokens = RequestTokens(client, std::move(grant), mayPrompt);
        const Problem& problem = tokens.answer.problem;
        if (tokens.answer.status != Status::Ok && problem.reason == Reason::ServerError) {
            if (problem.error == "authorization_pending")
                continue;
            if (problem.error == "slow_down") {
                // The longer pause lasts for all later polls. From 5 s, an answer without an
                // interval gives 10 s, and one that asks for 30 s gives 30 s.
                interval = std::max(interval + kSlowDownStep,
                                    Seconds(tokens.answer.members, "interval", interval));
                continue;
            }
        }
        // Success and every error other than the two above end the polling here; KeepSignIn turns
        // either into the result.
        return KeepSignIn(client, tokens, mayPrompt);
    }
}

} // namespace oauth
