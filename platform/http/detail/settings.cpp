/*
 * Turns the server's name/value option texts into Settings and refuses the first bad one with a
 * log line. readSettings walks the pairs in order, so an option given twice takes its last value;
 * number options go through readInteger and listening_ports through readPorts. Some values are
 * stored before their check is acted on, so after false the Settings are not fit for use.
 */
#include "platform/http/detail/settings.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/log.h"

namespace platform::http::detail {

namespace {

constexpr const char* kTag = "http";

bool readInteger(const char* text, long long low, long long high, long long* value) {
    char* end = nullptr;
    // errno is cleared first because strtoll sets it on overflow but does not reset it on success.
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    // end tells an empty text (end == text) from trailing junk such as "80x"; leading spaces and a
    // sign pass, as strtoll takes them.
    if (errno != 0 || end == text || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    *value = parsed;
    return true;
}

bool readPorts(std::string_view list, std::vector<ListenAddress>* ports) {
    ports->clear();
    size_t start = 0;
    // The test is <= so that an empty list or a trailing comma yields an empty item, which
    // readInteger refuses: "80," is malformed.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string_view::npos) {
            end = list.size();
        }
        const std::string item(list.substr(start, end - start));
        ListenAddress entry;
        std::string portText = item;
        const size_t colon = item.rfind(':');
        if (colon != std::string::npos) {
            in_addr address{};
            if (::inet_pton(AF_INET, item.substr(0, colon).c_str(), &address) != 1) {
                return false;
            }
            entry.address = address.s_addr;
            portText = item.substr(colon + 1);
        } else {
            entry.address = htonl(INADDR_ANY);
        }
        long long port = 0;
        if (!readInteger(portText.c_str(), 0, 65535, &port)) {
            return false;
        }
        entry.port = static_cast<uint16_t>(port);
        ports->push_back(entry);
        start = end + 1;
    }
    return !ports->empty();
}

}  // namespace

bool readSettings(const char* const* options, Settings* settings) {
    bool portsGiven = false;
    for (const char* const* option = options; option != nullptr && *option != nullptr;
         option += 2) {
        const char* name = option[0];
        const char* value = option[1];
        // Without this return, the step of two would jump over the list's end.
        if (value == nullptr) {
            MOX_LOGE(kTag, "platform::http::Server::start(): option %s has no value", name);
            return false;
        }
        long long number = 0;
        bool good = true;
        if (std::strcmp(name, "listening_ports") == 0) {
            good = readPorts(value, &settings->listen);
            portsGiven = good;
        } else if (std::strcmp(name, "num_threads") == 0) {
            good = readInteger(value, 1, 256, &number);
            settings->threads = static_cast<int>(number);
        } else if (std::strcmp(name, "request_deadline_ms") == 0) {
            // The upper limit is one day, 86,400,000 ms, which fits the int it is stored in.
            good = readInteger(value, 1, 24LL * 3600 * 1000, &number);
            settings->deadlineMs = static_cast<int>(number);
        } else if (std::strcmp(name, "no_delay") == 0) {
            good = std::strcmp(value, "yes") == 0 || std::strcmp(value, "no") == 0;
            settings->noDelay = std::strcmp(value, "yes") == 0;
        } else if (std::strcmp(name, "enable_keep_alive") == 0) {
            good = std::strcmp(value, "no") == 0;  // one request per connection is all it does
        } else if (std::strcmp(name, "max_body_bytes") == 0) {
            good = readInteger(value, 0, INT64_MAX, &number);
            settings->maxBody = number;
        } else if (std::strcmp(name, "extra_mime_types") == 0) {
            good = settings->mimeTypes.parse(value);
        } else {
            MOX_LOGE(kTag, "platform::http::Server::start(): unknown option %s", name);
            return false;
        }
        if (!good) {
            MOX_LOGE(kTag, "platform::http::Server::start(): option %s has a bad value: %s", name,
                     value);
            return false;
        }
    }
    // A null options pointer or an empty list also ends here.
    if (!portsGiven) {
        MOX_LOGE(kTag, "platform::http::Server::start(): no listening_ports given");
        return false;
    }
    return true;
}

}  // namespace platform::http::detail
