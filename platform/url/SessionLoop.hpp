#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/url/HTTPURLResponse.hpp"
#include "platform/url/URLRequest.hpp"
#include "platform/url/URLSessionConfiguration.hpp"
#include "platform/url/URLSessionTask.hpp"

namespace quillorchard {

class URLSession;
class URLSessionDelegate;

// The inside of a URL session: one libcurl multi handle and the tasks on it, driven by the session's
// own thread. Only perform() and stop() may be called from other threads; everything else runs on the
// session thread.
class SessionLoop : public std::enable_shared_from_this<SessionLoop> {
  public:
    SessionLoop(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                DispatchQueue delegateQueue);
    ~SessionLoop();
    SessionLoop(const SessionLoop&) = delete;
    SessionLoop& operator=(const SessionLoop&) = delete;

    void setSession(std::weak_ptr<URLSession> session) { session_ = std::move(session); }
    const URLSessionConfiguration& configuration() const { return configuration_; }

    // Any thread: runs the block on the session thread.
    void perform(std::function<void()> block);
    // Any thread: ends run() soon; blocks not yet run are dropped.
    void stop();
    // The session thread's body.
    void run();

    void start(const std::shared_ptr<URLSessionTask>& task);
    void cancel(const std::shared_ptr<URLSessionTask>& task);
    // Lets the delegate go once no task runs any more, cancelling the running ones first if asked.
    void invalidate(bool cancelRunning);
    // Runs the block with the session and its delegate on the delegate queue.
    void post(std::function<void(URLSession&, URLSessionDelegate&)> block);

  private:
    struct Transfer;
    using Clock = std::chrono::steady_clock;

    void beginHop(Transfer& transfer);
    void configureHop(Transfer& transfer, std::chrono::milliseconds remaining);
    // False when the transfer is to end here, for the reason left in the transfer.
    bool headersCompleted(Transfer& transfer);
    void askAboutRedirect(Transfer& transfer);
    void storeCookies(Transfer& transfer, const HTTPURLResponse& response);
    void hopDone(Transfer& transfer, CURLcode result);
    void continueAfterRedirect(std::uint64_t taskIdentifier, std::optional<URLRequest> request);
    void finish(Transfer& transfer, std::optional<URLError> error);
    void releaseHop(Transfer& transfer);
    static bool headersOverflowed(const Transfer& transfer, CURLcode result);
    // Hands the body bytes read so far to the task; false when it refused them.
    static bool flushBody(Transfer& transfer);
    bool handlesCookies(const URLRequest& request) const;

    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* transfer);
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* transfer);
    static int onProgress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);

    const URLSessionConfiguration configuration_;
    std::shared_ptr<URLSessionDelegate> delegate_;
    const DispatchQueue delegateQueue_;
    std::weak_ptr<URLSession> session_;
    CURLM* multi_;
    bool invalidated_ = false;
    std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;

    std::mutex mutex_;
    std::vector<std::function<void()>> blocks_;
    bool stopping_ = false;
};

}  // namespace quillorchard
