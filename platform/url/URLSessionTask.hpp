#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/url/HTTPURLResponse.hpp"
#include "platform/url/URLError.hpp"
#include "platform/url/URLRequest.hpp"

namespace quillorchard {

class SessionLoop;
class URLSession;
class URLSessionDelegate;

// One request run by a session, redirects included. Its kind decides where the final response and the
// body go (its sink); the session does the rest. Public operations may be called from any thread.
class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
  public:
    enum class State { running, suspended, canceling, completed };

    URLSessionTask(std::weak_ptr<SessionLoop> loop, std::uint64_t taskIdentifier, URLRequest request);
    virtual ~URLSessionTask() = default;
    URLSessionTask(const URLSessionTask&) = delete;
    URLSessionTask& operator=(const URLSessionTask&) = delete;

    std::uint64_t taskIdentifier() const { return taskIdentifier_; }
    const URLRequest& originalRequest() const { return originalRequest_; }
    // The request of the hop being loaded; the original request until the task starts.
    URLRequest currentRequest() const;
    // The last response seen, redirects included.
    std::optional<HTTPURLResponse> response() const;
    State state() const { return state_; }

    void resume();
    // Ends the task with the "cancelled" error, unless it has completed already.
    void cancel();

  protected:
    // The sink, called on the network thread. The final response (not a redirect that was followed):
    virtual void deliverResponse(const HTTPURLResponse& response) = 0;
    // A piece of the final response's body, handed over whole; false aborts the transfer.
    virtual bool deliverBody(std::string bytes) = 0;
    virtual void deliverCompletion(std::optional<URLError> error) = 0;

    // From the network thread: runs the block on the delegate queue after everything posted before.
    void postToDelegate(std::function<void(URLSession&, URLSessionDelegate&)> block) const;

  private:
    friend class SessionLoop;
    void setCurrentRequest(URLRequest request);
    void setResponse(HTTPURLResponse response);
    void setState(State state) { state_ = state; }

    std::weak_ptr<SessionLoop> loop_;
    const std::uint64_t taskIdentifier_;
    const URLRequest originalRequest_;
    std::atomic<State> state_{State::suspended};
    mutable std::mutex mutex_;
    std::optional<URLRequest> currentRequest_;
    std::optional<HTTPURLResponse> response_;
};

// A task whose response and body go to the delegate: the body in pieces as they arrive. Its delegate holds
// the body in memory, so a body over largestBody (decoded) ends the task with responseTooLarge.
class URLSessionDataTask final : public URLSessionTask {
  public:
    using URLSessionTask::URLSessionTask;

    static constexpr std::size_t largestBody = 256u * 1024 * 1024;

  private:
    void deliverResponse(const HTTPURLResponse& response) override;
    bool deliverBody(std::string bytes) override;
    void deliverCompletion(std::optional<URLError> error) override;

    std::shared_ptr<URLSessionDataTask> self();

    // Set when the delegate refused the response: the body that follows is dropped.
    std::atomic<bool> refused_{false};
    // Network thread only.
    std::size_t bodyLength_ = 0;
    bool tooLarge_ = false;
};

}  // namespace quillorchard
