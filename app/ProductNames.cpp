// The process-wide product names and registry paths.
#include "app/ProductNames.h"

ProductNames& TheProductNames() {
    // Constructed on the first call, which C++ makes thread-safe; later writes to the fields have
    // no lock.
    static ProductNames names;
    return names;
}

void SetProductNames(const std::string& companyName, const std::string& productName) {
    ProductNames& names = TheProductNames();
    names.companyName = companyName;
    names.productName = productName;
    names.companyKeyPath = "SOFTWARE\\" + companyName;
    // Extends the company path, so that one must be set first.
    names.appKeyPath = names.companyKeyPath + "\\" + productName;
}
