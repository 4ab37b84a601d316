// Making and removing the TLS rows' certificates (see BenchCertificates.h).
#include "bench/relay/BenchCertificates.h"

#include "bench/relay/Program.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace bench {

namespace {

// P-256 keys: a cheap handshake on the terminators' side, so that the figures
// show the two contenders rather than the servers' signing.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                          "-nodes"};

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

BenchCertificates::BenchCertificates() {
    m_folder = bench::MakeTemporaryFolder("corvex-bench-tls-");
    if (!Step("making the temporary folder", !m_folder.empty()))
        return;
    m_files = {"ca.key", "ca.pem", "server.key", "server.csr", "server.ext", "server.pem"};
    const std::string dir = m_folder + "/";

    // What the server certificate is for: a TLS server at these names, and no authority.
    {
        std::ofstream ext(dir + "server.ext");
        ext << "basicConstraints=critical,CA:FALSE\n"
               "keyUsage=critical,digitalSignature\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:"
            << Address() << ",DNS:" << Name() << "\n";
        if (!Step("writing server.ext", static_cast<bool>(ext.flush())))
            return;
    }
    // A fresh serial per run; a fixed one would make two runs' certificates look alike.
    std::random_device random;
    const std::string serial = std::to_string(1 + random() % 1'000'000'000u);

    if (!Step("openssl req (the authority)",
              Run(Joined(Joined({"openssl", "req", "-x509"}, kNewKey),
                         {"-keyout", dir + "ca.key", "-out", dir + "ca.pem", "-days", "2", "-subj",
                          "/CN=Corvex bench authority", "-addext",
                          "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign"}))) ||
        !Step("openssl req (the server's request)",
              Run(Joined(Joined({"openssl", "req"}, kNewKey),
                         {"-keyout", dir + "server.key", "-out", dir + "server.csr", "-subj",
                          std::string("/CN=") + Name()}))) ||
        !Step("openssl x509 (signing the server certificate)",
              Run({"openssl", "x509", "-req", "-in", dir + "server.csr", "-CA", dir + "ca.pem",
                   "-CAkey", dir + "ca.key", "-set_serial", serial, "-days", "2", "-extfile",
                   dir + "server.ext", "-out", dir + "server.pem"})) ||
        !Step("openssl verify (the server certificate against the authority)",
              Run({"openssl", "verify", "-CAfile", dir + "ca.pem", dir + "server.pem"})))
        return;
}

BenchCertificates::~BenchCertificates() {
    if (m_folder.empty())
        return;
    for (const std::string& file : m_files)
        unlink((m_folder + "/" + file).c_str());
    rmdir(m_folder.c_str());
}

bool BenchCertificates::Step(const std::string& what, bool ok) {
    if (!ok && m_problem.empty())
        m_problem = what + " failed";
    return ok;
}

} // namespace bench
