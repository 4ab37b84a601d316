// Reading the flat JSON objects that OAuth 2.0 servers answer with (token and
// device answers, an id_token's claims, a SASL error challenge), through a
// well-kept parser whose types stay in Json.cpp.
#pragma once

#include <map>
#include <string>

namespace oauth {

// The members of the JSON object text whose values are strings, numbers or
// booleans, each as text: a string as it is, a whole number in decimal
// ("3600"), another number as the parser prints it, a boolean as "true" or
// "false". Members of other kinds (objects, arrays, null) are left out.
// False, members empty, when text is no JSON object.
bool ReadJsonObject(const std::string& text, std::map<std::string, std::string>& members);

} // namespace oauth
