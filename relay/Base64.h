// Base64 (the standard alphabet, with padding): how SMTP's AUTH carries the
// relay's own login.
#pragma once

#include <string>

std::string Base64Encode(const std::string& bytes);
