#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

#include "platform/url/HTTPCookie.hpp"
#include "platform/values/URL.hpp"

namespace quillorchard {

class URLSessionTask;

enum class HTTPCookieAcceptPolicy { always, never };

// Where a session gets the cookies for a task's request and leaves those a response set. The session
// calls these on its own thread; a storage must not wait for the session.
class HTTPCookieStorage {
  public:
    using CookiesCompletion = std::function<void(std::optional<std::vector<HTTPCookie>> cookies)>;

    virtual ~HTTPCookieStorage() = default;

    // Calls the completion, before returning, with the cookies for the task's current request (none
    // when there are none for it).
    virtual void getCookiesForTask(const URLSessionTask& task, const CookiesCompletion& completion) = 0;
    virtual void setCookies(const std::vector<HTTPCookie>& cookies, const std::optional<URL>& url,
                            const std::optional<URL>& mainDocumentURL) = 0;
    // The cookies a response to the task's current request set.
    virtual void storeCookies(const std::vector<HTTPCookie>& cookies, const URLSessionTask& task) = 0;

    HTTPCookieAcceptPolicy cookieAcceptPolicy() const { return cookieAcceptPolicy_; }
    void setCookieAcceptPolicy(HTTPCookieAcceptPolicy policy) { cookieAcceptPolicy_ = policy; }

  private:
    std::atomic<HTTPCookieAcceptPolicy> cookieAcceptPolicy_{HTTPCookieAcceptPolicy::always};
};

}  // namespace quillorchard
