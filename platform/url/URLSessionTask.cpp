/*
 * Task lifecycle shared by data and download tasks. resume and cancel move an atomic state and
 * hand the task to its loop's network thread. The request and response sit under a mutex, since
 * they are set in one place and read from any thread. Data tasks turn each delivery into a
 * delegate call posted to the delegate queue. The posted block holds a shared pointer to the task,
 * which keeps the task alive until the call runs.
 */
#include "platform/url/URLSessionTask.hpp"

#include "platform/io/HeapPages.hpp"
#include "platform/url/SessionLoop.hpp"
#include "platform/url/URLSessionDelegate.hpp"

namespace quillorchard {

URLSessionTask::URLSessionTask(std::weak_ptr<SessionLoop> loop, std::uint64_t taskIdentifier,
                               URLRequest request)
    : loop_(std::move(loop)), taskIdentifier_(taskIdentifier), originalRequest_(std::move(request)) {}

URLRequest URLSessionTask::currentRequest() const {
    std::lock_guard lock(mutex_);
    // Gives the original request until setCurrentRequest is first called.
    return currentRequest_.value_or(originalRequest_);
}

std::optional<HTTPURLResponse> URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

void URLSessionTask::setCurrentRequest(URLRequest request) {
    std::lock_guard lock(mutex_);
    currentRequest_ = std::move(request);
}

void URLSessionTask::setResponse(HTTPURLResponse response) {
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
}

void URLSessionTask::resume() {
    State expected = State::suspended;
    // Only a task still suspended starts. A second resume, or a resume after cancel, does nothing.
    if (!state_.compare_exchange_strong(expected, State::running)) {
        return;
    }
    if (const auto loop = loop_.lock()) {
        // The posted block holds the task, so a caller may drop its pointer right after resume.
        loop->perform([task = shared_from_this()](SessionLoop& loop) { loop.start(task); });
    }
}

void URLSessionTask::cancel() {
    // A failed exchange reloads state, and compare_exchange_weak may also fail spuriously, hence
    // the loop. Only the call whose exchange succeeds posts, so the loop hears of a cancel at most
    // once. A task still suspended can be cancelled too.
    State state = state_;
    do {
        if (state == State::completed || state == State::canceling) {
            return;
        }
    } while (!state_.compare_exchange_weak(state, State::canceling));
    if (const auto loop = loop_.lock()) {
        loop->perform([task = shared_from_this()](SessionLoop& loop) { loop.cancel(task); });
    }
}

void URLSessionTask::postToDelegate(std::function<void(URLSession&, URLSessionDelegate&)> block) const {
    if (const auto loop = loop_.lock()) {
        loop->post(std::move(block));
    }
}

std::shared_ptr<URLSessionDataTask> URLSessionDataTask::self() {
    return std::static_pointer_cast<URLSessionDataTask>(shared_from_this());
}

void URLSessionDataTask::deliverResponse(const HTTPURLResponse& response) {
    postToDelegate([task = self(), response](URLSession& session, URLSessionDelegate& delegate) {
        delegate.didReceiveResponse(session, *task, response,
                                    [weak = std::weak_ptr(task)](URLSessionResponseDisposition disposition) {
                                        const auto task = weak.lock();
                                        if (task && disposition == URLSessionResponseDisposition::cancel) {
                                            task->refused_ = true;
                                            task->cancel();
                                        }
                                    });
    });
}

bool URLSessionDataTask::deliverBody(std::string bytes) {
    // Counts every chunk, including the one that crosses largestBody. Returning false refuses the
    // bytes, and the completion then reports responseTooLarge.
    bodyLength_ += bytes.size();
    if (bodyLength_ > largestBody) {
        tooLarge_ = true;
        return false;
    }
    postToDelegate(
        [task = self(), data = std::move(bytes)](URLSession& session, URLSessionDelegate& delegate) mutable {
            if (!task->refused_) {
                delegate.didReceiveData(session, *task, std::move(data));
            }
        });
    return true;
}

void URLSessionDataTask::deliverCompletion(std::optional<URLError> error) {
    if (tooLarge_) {
        // Replaces whatever the transfer ended with, no error included.
        error = URLError{URLError::Code::responseTooLarge};
    }
    postToDelegate([task = self(), error](URLSession& session, URLSessionDelegate& delegate) {
        delegate.didCompleteWithError(session, *task, error);
        // Every piece of the body was handed on and freed before this, from the heap: pieces are too small
        // to be mapped on their own.
        handBackFreedPagesAfter(task->bodyLength_);
    });
}

}  // namespace quillorchard
