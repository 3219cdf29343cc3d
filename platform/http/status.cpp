/*
 * Maps a numeric HTTP status to its reason phrase with one switch over string literals, so the
 * returned pointer stays valid for the whole process and nothing has to be freed or locked.
 */
#include "platform/http/status.h"

namespace platform::http {

const char* reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 411:
            return "Length Required";
        case 413:
            return "Content Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // Not null, so a caller can print the result without checking it.
            return "";
    }
}

}  // namespace platform::http
