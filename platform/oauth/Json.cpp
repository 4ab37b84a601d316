// Flat JSON objects (see Json.h).
#include "platform/oauth/Json.h"

#include <nlohmann/json.hpp>

namespace oauth {

bool ReadJsonObject(const std::string& text, std::map<std::string, std::string>& members) {
    members.clear();
    // No exceptions: a malformed answer is an ordinary result here.
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    for (const auto& [name, value] : parsed.items()) {
        if (value.is_string())
            members[name] = value.get<std::string>();
        else if (value.is_number() || value.is_boolean())
            members[name] = value.dump();
    }
    return true;
}

} // namespace oauth
