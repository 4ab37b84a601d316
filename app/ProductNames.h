// The program's company and product names and the registry paths built from
// them. They are process-wide: the application fills them once at start-up
// from the program's own version block, before the main window exists, and
// every part that builds a registry path reads them afterwards. Until then
// (and when the executable carries no version block) all four are empty.
#pragma once

#include <string>

struct ProductNames {
    std::string companyName;    // "CompanyName" of the version block
    std::string productName;    // "ProductName" of the version block
    std::string companyKeyPath; // "SOFTWARE\" + companyName
    std::string appKeyPath;     // companyKeyPath + "\" + productName
};

// The process's names. Written on the user-interface thread during start-up
// only; read from any thread after that.
ProductNames& TheProductNames();

// Sets the two names and derives both key paths from them.
void SetProductNames(const std::string& companyName, const std::string& productName);
