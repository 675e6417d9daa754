#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/url/HTTPCookieStorage.hpp"

namespace quillorchard {

// One request's cookie jar: the list last given for each host, nothing else, nothing kept. Changes run
// as exclusive blocks on cookieQueue without waiting; reads wait for the blocks submitted before them.
class InMemoryCookieStorage final : public HTTPCookieStorage,
                                    public std::enable_shared_from_this<InMemoryCookieStorage> {
  public:
    // Told of every change: the place the cookies were set for (a host, or a URL's absolute text) and
    // the cookies. Runs on cookieQueue and must not wait for it.
    using CookieSetCallback =
        std::function<void(const std::string& place, const std::vector<HTTPCookie>& cookies)>;

    InMemoryCookieStorage();

    // Takes effect in order with the changes submitted before and after it.
    void setCookieSetCallback(std::optional<CookieSetCallback> callback);

    void getCookiesForTask(const URLSessionTask& task, const CookiesCompletion& completion) override;
    void setCookies(const std::vector<HTTPCookie>& cookies, const std::optional<URL>& url,
                    const std::optional<URL>& mainDocumentURL) override;
    void storeCookies(const std::vector<HTTPCookie>& cookies, const URLSessionTask& task) override;

  private:
    void change(std::string host, std::string place, std::vector<HTTPCookie> cookies);

    // Touched on cookieQueue only.
    std::map<std::string, std::vector<HTTPCookie>> inMemoryCookieStorage;
    const DispatchQueue cookieQueue;
    std::optional<CookieSetCallback> cookieSetCallback;
};

}  // namespace quillorchard
