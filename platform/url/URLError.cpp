/*
 * Maps each URLError code to the fixed text shown for it. unknown, and any value outside the
 * enumerators, get the generic text.
 */
#include "platform/url/URLError.hpp"

namespace quillorchard {

std::string URLError::localizedDescription() const {
    // With no default branch, a compiler that warns on unhandled enumerators flags a new code that
    // has no text.
    switch (code) {
        case Code::cancelled:
            return "cancelled";
        case Code::timedOut:
            return "The request timed out.";
        case Code::unsupportedURL:
            return "unsupported URL";
        case Code::cannotFindHost:
            return "A server with the specified hostname could not be found.";
        case Code::cannotConnectToHost:
            return "Could not connect to the server.";
        case Code::networkConnectionLost:
            return "The network connection was lost.";
        case Code::secureConnectionFailed:
            return "An SSL error has occurred and a secure connection to the server cannot be made.";
        case Code::httpTooManyRedirects:
            return "too many HTTP redirects";
        case Code::badServerResponse:
            return "The server returned a response that could not be read.";
        case Code::invalidMethod:
            return "Invalid HTTP method";
        case Code::responseTooLarge:
            return "The response is too large";
        case Code::responseHeadersTooLarge:
            return "The server's response headers are too large";
        // Breaks instead of returning, so unknown shares the fallback with out-of-range values.
        case Code::unknown:
            break;
    }
    return "An unknown error occurred.";
}

}  // namespace quillorchard
