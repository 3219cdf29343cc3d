/*
 * Gives tests two ways to talk to a server over HTTP. One runs a libcurl transfer whose callbacks
 * fill a Reply as data arrives; the other writes bytes to a plain TCP socket and reads until the
 * stream ends, leaving all parsing to the caller.
 */
#include "tests/proxy/proxy_client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace proxytest {
namespace {

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// libcurl passes one header line per call. The status line has no colon and is skipped; "ETag:
// abc\r\n" is stored as "etag" with value "abc". A repeated name keeps its last value.
size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    std::string line(data, size * count);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& c : name) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        std::string value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        value.erase(value.find_last_not_of("\r\n") + 1);
        (*static_cast<std::map<std::string, std::string>*>(user))[name] = value;
    }
    return size * count;
}

}  // namespace

Reply fetch(const std::string& target, const std::vector<std::string>& headers, int port) {
    Reply reply;
    CURL* curl = curl_easy_init();
    std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
    curl_slist* list = nullptr;
    for (const std::string& h : headers) {
        list = curl_slist_append(list, h.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Without this libcurl would squash "/../" and "/./" in the path before sending.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // On failure status stays 0, even if headers and part of the body were already collected.
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    }
    // libcurl does not copy the list, so it is freed only after the transfer.
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    return reply;
}

std::string rawExchange(const std::string& bytes, int port, in_addr_t host) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Unlike port, host must already be in network byte order.
    address.sin_addr.s_addr = host;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return std::string();
    }
    ::send(fd, bytes.data(), bytes.size(), 0);
    std::string received;
    char buffer[4096];
    ssize_t n;
    // Ends at the server's close (0) or an error (-1); bytes received before an error are still
    // returned.
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        received.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return received;
}

}  // namespace proxytest
