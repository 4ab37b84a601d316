// CObject and the registry of runtime classes by name.
#include "platform/core/CObject.h"

#include <map>
#include <mutex>

namespace {

struct ClassRegistry {
    std::mutex lock;
    std::map<std::string, const CRuntimeClass*> byName;
};

// Built at the first call, because Register runs from static initializers in several source files,
// whose order is not fixed.
ClassRegistry& Registry() {
    static ClassRegistry registry;
    return registry;
}

} // namespace

const CRuntimeClass CObject::classCObject{"CObject", nullptr, nullptr};

CObject::~CObject() = default;

const CRuntimeClass* CObject::GetRuntimeClass() const {
    return &classCObject;
}

// Compares record addresses, not names. A class counts as derived from itself, and nullptr gives
// false.
bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass* other) const {
    for (const CRuntimeClass* c = this; c; c = c->base)
        if (c == other)
            return true;
    return false;
}

const CRuntimeClass* CRuntimeClass::FromName(const std::string& name) {
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

bool CRuntimeClass::Register(const CRuntimeClass* cls) {
    ClassRegistry& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    // A later class of the same name replaces the earlier one. Only the pointer is kept, so the
    // record must stay alive.
    r.byName[cls->className] = cls;
    return true;
}
