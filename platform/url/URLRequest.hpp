#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/url/HeaderFields.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

// What to send: URL, method, header fields and body.
class URLRequest {
  public:
    explicit URLRequest(URL url) : url_(std::move(url)) {}

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }

    // Used as given, letter case included.
    const std::string& httpMethod() const { return httpMethod_; }
    void setHTTPMethod(std::string method) { httpMethod_ = std::move(method); }

    // Shared, not copied: a body may be large and is carried across redirects.
    const std::shared_ptr<const std::string>& httpBody() const { return httpBody_; }
    void setHTTPBody(std::shared_ptr<const std::string> body) { httpBody_ = std::move(body); }

    const HeaderFields& allHTTPHeaderFields() const { return headerFields_; }
    // Replaces a field of the same name in any letter case. A name that is no HTTP token, or a value
    // holding a line break or NUL, is refused: it would smuggle fields or a second request onto the wire.
    bool setValue(std::string_view value, std::string_view field);
    std::optional<std::string> value(std::string_view field) const {
        return headerValue(headerFields_, field);
    }
    void removeValue(std::string_view field);

    bool httpShouldHandleCookies() const { return httpShouldHandleCookies_; }
    void setHTTPShouldHandleCookies(bool handle) { httpShouldHandleCookies_ = handle; }

  private:
    URL url_;
    std::string httpMethod_ = "GET";
    std::shared_ptr<const std::string> httpBody_;
    HeaderFields headerFields_;
    bool httpShouldHandleCookies_ = true;
};

}  // namespace quillorchard
