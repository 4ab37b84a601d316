// Provider records for tests: a builder that sets a record's fields in one
// expression, and one comparison of two records, over every field or over the
// fields the store keeps. Header only; a test that uses it links providers.
//
//   const Provider office = ProviderRecord("Office").Server("mail.example.com").Port(587);
#pragma once

#include "providers/Provider.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace testproviders {

// A Provider with the defaults of the record but for the fields set; converts
// to a Provider wherever one is wanted.
class ProviderRecord {
public:
    explicit ProviderRecord(std::string name) { m_p.name = std::move(name); }

    ProviderRecord& Sequence(DWORD sequence) { return Set(m_p.sequence, sequence); }
    ProviderRecord& Server(std::string server) { return Set(m_p.server, std::move(server)); }
    ProviderRecord& Port(DWORD port) { return Set(m_p.port, port); }
    ProviderRecord& Scope(int scope) { return Set(m_p.scope, scope); }
    ProviderRecord& AutoSelType(int type) { return Set(m_p.autoSelType, type); }
    ProviderRecord& DunConnection(std::string entry) {
        return Set(m_p.dunConnection, std::move(entry));
    }
    ProviderRecord& Domain(std::string domain) { return Set(m_p.domain, std::move(domain)); }
    // The network block of the address rule: its address and prefix length.
    ProviderRecord& Netblock(std::string address, DWORD size) {
        m_p.netblock = std::move(address);
        return Set(m_p.netblockSize, size);
    }
    ProviderRecord& Security(DWORD security) { return Set(m_p.security, security); }
    // The relay's own login: its method and user name.
    ProviderRecord& SignIn(DWORD method, std::string userName = {}) {
        m_p.userName = std::move(userName);
        return Set(m_p.signIn, method);
    }
    // The name and scope under which the record was last read from the store.
    ProviderRecord& Stored(std::string name, int scope) {
        m_p.storedName = std::move(name);
        return Set(m_p.storedScope, scope);
    }

    operator Provider() const { return m_p; }

private:
    template <typename Field, typename Value> ProviderRecord& Set(Field& field, Value&& value) {
        field = std::forward<Value>(value);
        return *this;
    }

    Provider m_p;
};

// Which fields ExpectSameProvider compares: all of them, or those a provider's
// key in the store keeps (its name and its values but the sequence, which
// saving numbers anew).
enum class ProviderFields { All, Stored };

inline void ExpectSameProvider(const Provider& want, const Provider& got,
                               ProviderFields fields = ProviderFields::All) {
    EXPECT_EQ(want.name, got.name);
    EXPECT_EQ(want.server, got.server);
    EXPECT_EQ(want.port, got.port);
    EXPECT_EQ(want.autoSelType, got.autoSelType);
    EXPECT_EQ(want.dunConnection, got.dunConnection);
    EXPECT_EQ(want.domain, got.domain);
    EXPECT_EQ(want.netblock, got.netblock);
    EXPECT_EQ(want.netblockSize, got.netblockSize);
    EXPECT_EQ(want.security, got.security);
    EXPECT_EQ(want.signIn, got.signIn);
    EXPECT_EQ(want.userName, got.userName);
    EXPECT_EQ(want.oauthProfile, got.oauthProfile);
    EXPECT_EQ(want.authorizationUrl, got.authorizationUrl);
    EXPECT_EQ(want.tokenUrl, got.tokenUrl);
    EXPECT_EQ(want.deviceUrl, got.deviceUrl);
    EXPECT_EQ(want.oauthScope, got.oauthScope);
    EXPECT_EQ(want.clientId, got.clientId);
    if (fields == ProviderFields::All) {
        EXPECT_EQ(want.sequence, got.sequence);
        EXPECT_EQ(want.scope, got.scope);
        EXPECT_EQ(want.storedName, got.storedName);
        EXPECT_EQ(want.storedScope, got.storedScope);
    }
}

} // namespace testproviders
