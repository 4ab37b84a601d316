// The root of the framework's classes: a virtual destructor, a runtime-class
// query, and dynamic creation by class name.
//
// A class names itself with DECLARE_DYNAMIC(Class) in its body and
// IMPLEMENT_DYNAMIC(Class, Base) in its source file. DECLARE_DYNCREATE and
// IMPLEMENT_DYNCREATE do the same and also let CRuntimeClass::CreateObject make
// one with the default constructor, found by name with CRuntimeClass::FromName.
#pragma once

#include <string>

class CObject;

struct CRuntimeClass {
    const char* className;     // e.g. "CCorvexDlg"
    const CRuntimeClass* base; // nullptr for CObject
    CObject* (*create)();      // nullptr unless the class is dynamically creatable

    // A new object of the class, or nullptr when it cannot be created by name.
    CObject* CreateObject() const { return create ? create() : nullptr; }
    // Whether this class is other or derives from it.
    bool IsDerivedFrom(const CRuntimeClass* other) const;

    // The registered class of that name (exact case), or nullptr.
    static const CRuntimeClass* FromName(const std::string& name);
    // Adds a class to the name registry; called by IMPLEMENT_DYNAMIC/DYNCREATE.
    static bool Register(const CRuntimeClass* cls);
};

class CObject {
public:
    virtual ~CObject();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    bool IsKindOf(const CRuntimeClass* cls) const { return GetRuntimeClass()->IsDerivedFrom(cls); }

    static const CRuntimeClass classCObject;

protected:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(Class) (&Class::class##Class)

#define DECLARE_DYNAMIC(Class)                                                                     \
public:                                                                                            \
    static const CRuntimeClass class##Class;                                                       \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(Class)                                                                   \
    DECLARE_DYNAMIC(Class)                                                                         \
    static CObject* CreateObject();

#define IMPLEMENT_DYNAMIC(Class, Base)                                                             \
    const CRuntimeClass Class::class##Class { #Class, RUNTIME_CLASS(Base), nullptr };              \
    const CRuntimeClass* Class::GetRuntimeClass() const {                                          \
        return RUNTIME_CLASS(Class);                                                               \
    }                                                                                              \
    [[maybe_unused]] static const bool registered##Class =                                         \
        CRuntimeClass::Register(RUNTIME_CLASS(Class));

#define IMPLEMENT_DYNCREATE(Class, Base)                                                           \
    CObject* Class::CreateObject() {                                                               \
        return new Class;                                                                          \
    }                                                                                              \
    const CRuntimeClass Class::class##Class { #Class, RUNTIME_CLASS(Base), &Class::CreateObject }; \
    const CRuntimeClass* Class::GetRuntimeClass() const {                                          \
        return RUNTIME_CLASS(Class);                                                               \
    }                                                                                              \
    [[maybe_unused]] static const bool registered##Class =                                         \
        CRuntimeClass::Register(RUNTIME_CLASS(Class));
