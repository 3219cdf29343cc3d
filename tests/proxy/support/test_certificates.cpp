/*
 * Makes a set of certificate files by running the openssl command through the shell. It first
 * fixes the file names and writes an extension file, then makes the CA, the server's key and
 * signing request, the signed server certificate and the self-signed pair, in that order. A
 * command that fails is printed to stderr, and the caller gets nullopt instead of the paths.
 */
#include "tests/proxy/support/test_certificates.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace proxytest {
namespace {

bool run(const std::string& command) {
    const std::string quiet = command + " >/dev/null 2>&1";
    if (std::system(quiet.c_str()) != 0) {
        std::fprintf(stderr, "certificates: failed: %s\n", command.c_str());
        return false;
    }
    return true;
}

}  // namespace

std::optional<TestCertificates> TestCertificates::generate(const std::string& directory) {
    TestCertificates c;
    const std::string caKey = directory + "/ca.key";
    c.caFile = directory + "/ca.pem";
    c.serverKey = directory + "/server.key";
    c.serverCert = directory + "/server.pem";
    c.selfSignedKey = directory + "/self.key";
    c.selfSignedCert = directory + "/self.pem";
    const std::string csr = directory + "/server.csr";
    const std::string ext = directory + "/server.ext";
    {
        // The stream's scope ends before openssl runs, so its text is flushed to the file that
        // -extfile reads.
        std::ofstream out(ext);
        out << "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
               "basicConstraints=CA:FALSE\n"
               "keyUsage=digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n";
        if (!out) {
            return std::nullopt;
        }
    }
    const std::string q = "'";
    // The chain stops at the first failure, since the signing step reads the CA files and the
    // request made before it.
    const bool ok =
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Proxy Test CA'"
            " -keyout " +
            q + caKey + q + " -out " + q + c.caFile + q) &&
        run("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1' -keyout " + q + c.serverKey +
            q + " -out " + q + csr + q) &&
        run("openssl x509 -req -days 2 -in " + q + csr + q + " -CA " + q + c.caFile + q +
            " -CAkey " + q + caKey + q + " -CAcreateserial -extfile " + q + ext + q + " -out " + q +
            c.serverCert + q) &&
        run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=127.0.0.1'"
            " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
            q + c.selfSignedKey + q + " -out " + q + c.selfSignedCert + q);
    if (!ok) {
        return std::nullopt;
    }
    return c;
}

}  // namespace proxytest
