/*
 * Front of a session. Each session owns one SessionLoop and hands work that touches transfers,
 * such as closing and invalidating, to it through perform, so that work runs on the network
 * thread. Tasks get only a weak pointer to the loop, together with an identifier from an atomic
 * counter starting at 1. The identifier is unique within the session even when tasks are made from
 * several threads.
 */
#include "platform/url/URLSession.hpp"

#include "platform/url/SessionLoop.hpp"

namespace quillorchard {

URLSession& URLSession::shared() {
    // A function-local static, built once on first call even when several threads call at once.
    static const std::shared_ptr<URLSession> session =
        create(URLSessionConfiguration::defaultSessionConfiguration(), std::make_shared<URLSessionDelegate>(),
               makeSerialQueue());
    return *session;
}

std::shared_ptr<URLSession> URLSession::create(URLSessionConfiguration configuration,
                                               std::shared_ptr<URLSessionDelegate> delegate,
                                               DispatchQueue delegateQueue) {
    // The loop first: it outlives every session, the process's shared one included.
    NetworkLoop::shared();
    std::shared_ptr<URLSession> session(
        new URLSession(std::move(configuration), std::move(delegate), std::move(delegateQueue)));
    // Only possible after the shared_ptr owns the session, since a weak_ptr cannot be made
    // earlier. That is why construction goes through create and the constructor is private.
    session->loop_->setSession(session);
    return session;
}

URLSession::URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                       DispatchQueue delegateQueue)
    : loop_(std::make_shared<SessionLoop>(std::move(configuration), std::move(delegate),
                                          std::move(delegateQueue))) {}

URLSession::~URLSession() {
    // The loop's transfers are the network thread's, so it is closed, and let go, there.
    loop_->perform([](SessionLoop& loop) { loop.close(); });
}

const URLSessionConfiguration& URLSession::configuration() const {
    return loop_->configuration();
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTask(URLRequest request) {
    // loop_ becomes a weak_ptr here. Once the loop is gone, the task's resume and cancel post
    // nothing.
    return std::make_shared<URLSessionDataTask>(loop_, nextTaskIdentifier(), std::move(request));
}

std::shared_ptr<URLSessionDownloadTask> URLSession::downloadTask(
    const URL& url, const std::filesystem::path& folder,
    URLSessionDownloadTask::CompletionHandler completionHandler) {
    return std::make_shared<URLSessionDownloadTask>(loop_, nextTaskIdentifier(), URLRequest(url), folder,
                                                    std::move(completionHandler));
}

void URLSession::finishTasksAndInvalidate() {
    loop_->perform([](SessionLoop& loop) { loop.invalidate(false); });
}

void URLSession::invalidateAndCancel() {
    loop_->perform([](SessionLoop& loop) { loop.invalidate(true); });
}

}  // namespace quillorchard
