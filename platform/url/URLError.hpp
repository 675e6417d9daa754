#pragma once

#include <string>

namespace quillorchard {

// Why a task failed, one code per failure class.
struct URLError {
    enum class Code {
        unknown,
        cancelled,
        timedOut,
        unsupportedURL,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        secureConnectionFailed,
        httpTooManyRedirects,
        badServerResponse,
        invalidMethod,
        responseTooLarge,
        responseHeadersTooLarge,
    };

    Code code = Code::unknown;

    // A stable, readable text per class.
    std::string localizedDescription() const;

    bool operator==(const URLError&) const = default;
};

}  // namespace quillorchard
