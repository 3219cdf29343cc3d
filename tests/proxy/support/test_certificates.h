#pragma once
// Certificates for HTTPS tests, made at test time with the openssl command: a test CA, a
// server certificate for 127.0.0.1 and localhost signed by it, and a self-signed certificate
// for the same names that no CA vouches for.

#include <optional>
#include <string>

namespace proxytest {

struct TestCertificates {
    std::string caFile;      // PEM of the test CA (give it to the client to trust)
    std::string serverCert;  // signed by the test CA
    std::string serverKey;
    std::string selfSignedCert;  // trusted by nobody
    std::string selfSignedKey;

    // Writes every file into directory (which must exist); nullopt when openssl fails.
    static std::optional<TestCertificates> generate(const std::string& directory);
};

}  // namespace proxytest
