// The certificates of the benchmark's TLS rows, made for this run alone with
// the openssl command line in a temporary folder: a certificate authority and a
// server certificate it signed, valid for 127.0.0.1 and for the name
// bench.test. The TLS terminators in front of the benchmark's servers present
// the server certificate; the relay and the forwarder it is compared with trust
// the authority and nothing else of this run. The folder and everything in it
// go when the object does.
#pragma once

#include <string>
#include <vector>

namespace bench {

class BenchCertificates {
public:
    // Makes the folder (under TMPDIR, else /tmp) and the certificates; needs the
    // openssl program. Ready() tells whether it worked.
    BenchCertificates();
    // Removes the files made and the folder.
    ~BenchCertificates();
    BenchCertificates(const BenchCertificates&) = delete;
    BenchCertificates& operator=(const BenchCertificates&) = delete;

    bool Ready() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; } // why it is not ready

    std::string Authority() const { return m_folder + "/ca.pem"; }       // the CA's certificate
    std::string Certificate() const { return m_folder + "/server.pem"; } // the server's
    std::string Key() const { return m_folder + "/server.key"; }         // the server's key
    // The names the server certificate is valid for, the address first.
    static const char* Address() { return "127.0.0.1"; }
    static const char* Name() { return "bench.test"; }

private:
    bool Step(const std::string& what, bool ok); // records the first failed step

    std::string m_folder;             // the temporary folder; empty when it was not made
    std::vector<std::string> m_files; // the file names made in it, for the removal
    std::string m_problem;            // empty when ready
};

} // namespace bench
