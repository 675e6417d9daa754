#include "platform/url/URLSession.hpp"

#include <curl/curl.h>

#include <mutex>

#include "platform/url/SessionLoop.hpp"

namespace quillorchard {

URLSession& URLSession::shared() {
    static const std::shared_ptr<URLSession> session =
        create(URLSessionConfiguration::defaultSessionConfiguration(), std::make_shared<URLSessionDelegate>(),
               makeSerialQueue());
    return *session;
}

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration,
                                               std::shared_ptr<URLSessionDelegate> delegate,
                                               DispatchQueue delegateQueue) {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::shared_ptr<URLSession> session(
        new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
    session->loop_->setSession(session);
    session->thread_ = std::thread([loop = session->loop_] { loop->run(); });
    return session;
}

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       DispatchQueue delegateQueue)
    : loop_(std::make_shared<SessionLoop>(std::move(configuration), std::move(delegate),
                                          std::move(delegateQueue))) {}

URLSession::~URLSession() {
    loop_->stop();
    // The thread holds the loop itself, so it may also end after its session.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

const URLSessionConfiguration& URLSession::configuration() const {
    return loop_->configuration();
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request) {
    return std::make_shared<URLSessionDataTask>(loop_, nextTaskIdentifier(), std::move(request));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(
    const URL& url, const std::filesystem::path& folder,
    URLSessionDownloadTask::CompletionHandler completionHandler) {
    return std::make_shared<URLSessionDownloadTask>(loop_, nextTaskIdentifier(), URLRequest(url), folder,
                                                    std::move(completionHandler));
}

void URLSession::finishTasksAndInvalidate() {
    loop_->perform([loop = loop_.get()] { loop->invalidate(false); });
}

void URLSession::invalidateAndCancel() {
    loop_->perform([loop = loop_.get()] { loop->invalidate(true); });
}

}  // namespace quillorchard
