// KyRegistryObject<T>: one named value under one key of the store, bound to a
// typed variable, with load-with-default, save and revert. The main window
// keeps each of its settings in one of these.
//
// Types and stored forms:
//   int           REG_DWORD, the value's two's-complement bits
//   unsigned int  REG_DWORD
//   RECT          REG_SZ, "left top right bottom" ("%d %d %d %d")
//
// Construction opens the key, creating it where absent, and keeps it open for
// the object's life; it reads nothing. The object is uninitialised until a
// Load or an assignment; Save before that throws NeverInitialized. The
// exceptions carry no data and are thrown by value.
#pragma once

#include "General/KyRegistry.h"
#include "platform/core/WinTypes.h"

#include <string>

// How each type is read and written through a KyRegistry.
template <class T> struct KyRegistryValueForm;

template <> struct KyRegistryValueForm<int> {
    static bool Read(KyRegistry& key, const std::string& name, int& value) {
        DWORD stored = 0;
        if (!key.ReadDWORD(name, stored))
            return false;
        value = static_cast<int>(stored);
        return true;
    }
    static bool Write(KyRegistry& key, const std::string& name, int value) {
        return key.WriteDWORD(name, static_cast<DWORD>(value));
    }
};

template <> struct KyRegistryValueForm<unsigned int> {
    static bool Read(KyRegistry& key, const std::string& name, unsigned int& value) {
        DWORD stored = 0;
        if (!key.ReadDWORD(name, stored))
            return false;
        value = stored;
        return true;
    }
    static bool Write(KyRegistry& key, const std::string& name, unsigned int value) {
        return key.WriteDWORD(name, value);
    }
};

template <> struct KyRegistryValueForm<RECT> {
    // Fields that do not parse keep the values value had.
    static bool Read(KyRegistry& key, const std::string& name, RECT& value) {
        return key.ReadRect(name, value);
    }
    static bool Write(KyRegistry& key, const std::string& name, const RECT& value) {
        return key.WriteRect(name, value);
    }
};

template <class T> class KyRegistryObject {
public:
    class UnableToOpenKey {};     // the key can be neither opened nor created
    class NeverInitialized {};    // Save before any Load or assignment
    class UnableToReadObject {};  // Read found no readable value
    class UnableToWriteObject {}; // the store refused the write

    // Opens (or creates) root\subKey; throws UnableToOpenKey when it cannot.
    KyRegistryObject(HKEY root, const std::string& subKey, const std::string& valueName)
        : m_registry(HKEY_LOCAL_MACHINE), m_root(root), m_subKey(subKey), m_valueName(valueName) {
        if (!m_registry.OpenOrCreateKey(m_root, m_subKey))
            throw UnableToOpenKey();
    }
    KyRegistryObject(const KyRegistryObject&) = delete;
    KyRegistryObject& operator=(const KyRegistryObject&) = delete;
    virtual ~KyRegistryObject() = default;

    // ReadOrDefault(defaultValue).
    virtual void Load(const T& defaultValue) { ReadOrDefault(defaultValue); }
    // Read().
    virtual void Load() { Read(); }
    // Write(), if the object is initialised; throws NeverInitialized if not.
    virtual void Save() {
        if (!m_initialised)
            throw NeverInitialized();
        Write();
    }
    // The current value goes back to the one last read or written.
    virtual void Revert() { m_current = m_saved; }
    // Reads the stored value, or takes defaultValue when it cannot be read; the
    // object is then initialised and that value counts as saved.
    virtual void ReadOrDefault(const T& defaultValue) {
        if (!KyRegistryValueForm<T>::Read(m_registry, m_valueName, m_current))
            m_current = defaultValue;
        m_initialised = true;
        m_saved = m_current;
    }
    // Reads the stored value; throws UnableToReadObject when it is missing or
    // unreadable.
    virtual void Read() {
        if (!KyRegistryValueForm<T>::Read(m_registry, m_valueName, m_current))
            throw UnableToReadObject();
        m_initialised = true;
        m_saved = m_current;
    }
    // Writes the current value; throws UnableToWriteObject when the store refuses.
    virtual void Write() {
        if (!KyRegistryValueForm<T>::Write(m_registry, m_valueName, m_current))
            throw UnableToWriteObject();
        m_saved = m_current;
    }

    // The current value.
    const T& Get() const { return m_current; }
    operator const T&() const { return m_current; }
    // Sets the current value and marks the object initialised; writes nothing.
    KyRegistryObject& operator=(const T& value) {
        m_current = value;
        m_initialised = true;
        return *this;
    }
    bool IsInitialized() const { return m_initialised; }

private:
    bool m_initialised = false; // set by ReadOrDefault, Read and assignment
    KyRegistry m_registry;      // the open key; closed on destruction
    HKEY m_root;                // the root given to the constructor
    std::string m_subKey;       // the key path below the root
    std::string m_valueName;    // the value's name
    T m_current{};              // what the program reads and assigns
    T m_saved{};                // the value as last read from or written to the store
};
