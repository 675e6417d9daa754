/*
 * Keeps cookies per host in a map that only blocks on the serial queue touch. setCookies and
 * storeCookies submit changes without waiting, and getCookiesForTask waits for its read. Each
 * change replaces the host's whole list and then tells the callback. Blocks that change state hold
 * weak references, so they do nothing once the storage is gone.
 */
#include "extension/InMemoryCookieStorage.hpp"

#include "platform/url/URLSessionTask.hpp"

namespace quillorchard {

// A serial queue: every block is exclusive, so changes keep their order and reads see what came before.
InMemoryCookieStorage::InMemoryCookieStorage() : cookieQueue(makeSerialQueue()) {}

void InMemoryCookieStorage::setCookieSetCallback(std::optional<CookieSetCallback> callback) {
    cookieQueue.async([weak = weak_from_this(), callback = std::move(callback)]() mutable {
        if (const auto self = weak.lock()) {
            self->cookieSetCallback = std::move(callback);
        }
    });
}

void InMemoryCookieStorage::getCookiesForTask(const URLSessionTask& task,
                                              const CookiesCompletion& completion) {
    const std::string host = task.currentRequest().url().host();
    // A request URL without a host gets none at once, without using the queue.
    if (host.empty()) {
        completion(std::nullopt);
        return;
    }
    // Because sync waits, the block may capture host and completion by reference. The completion
    // runs inside the queue's block, so it must not wait on cookieQueue itself.
    cookieQueue.sync([this, &host, &completion] {
        const auto found = inMemoryCookieStorage.find(host);
        completion(found == inMemoryCookieStorage.end() ? std::nullopt : std::optional(found->second));
    });
}

void InMemoryCookieStorage::setCookies(const std::vector<HTTPCookie>& cookies, const std::optional<URL>& url,
                                       const std::optional<URL>&) {
    // mainDocumentURL is ignored, and the host serves as both key and place.
    const std::string host = url ? url->host() : std::string();
    if (!host.empty()) {
        change(host, host, cookies);
    }
}

void InMemoryCookieStorage::storeCookies(const std::vector<HTTPCookie>& cookies, const URLSessionTask& task) {
    const URL url = task.currentRequest().url();
    const std::string host = url.host();
    if (!host.empty()) {
        // Here the place given to the callback is the full URL text, while the key stays the host.
        change(host, url.absoluteString(), cookies);
    }
}

void InMemoryCookieStorage::change(std::string host, std::string place, std::vector<HTTPCookie> cookies) {
    cookieQueue.async([weak = weak_from_this(), host = std::move(host), place = std::move(place),
                       cookies = std::move(cookies)] {
        const auto self = weak.lock();
        if (self == nullptr) {
            return;
        }
        // Replaces rather than merges: a host given [x] and then [y] keeps only [y].
        self->inMemoryCookieStorage[host] = cookies;
        if (self->cookieSetCallback) {
            (*self->cookieSetCallback)(place, cookies);
        }
    });
}

}  // namespace quillorchard
