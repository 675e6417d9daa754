#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/url/HTTPURLResponse.hpp"
#include "platform/url/NetworkLoop.hpp"
#include "platform/url/URLRequest.hpp"
#include "platform/url/URLSessionConfiguration.hpp"
#include "platform/url/URLSessionTask.hpp"

namespace quillorchard {

class URLSession;
class URLSessionDelegate;

// The inside of a URL session: its tasks' transfers on the process's network loop. Only perform() may be
// called from other threads; everything else runs on the network thread.
class SessionLoop final : public NetworkLoop::Client, public std::enable_shared_from_this<SessionLoop> {
  public:
    SessionLoop(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
                DispatchQueue delegateQueue);
    ~SessionLoop();
    SessionLoop(const SessionLoop&) = delete;
    SessionLoop& operator=(const SessionLoop&) = delete;

    void setSession(std::weak_ptr<URLSession> session) { session_ = std::move(session); }
    const URLSessionConfiguration& configuration() const { return configuration_; }

    // Any thread: runs the block on the network thread, the loop kept alive until then.
    void perform(std::function<void(SessionLoop&)> block);
    // Ends every transfer without a word to the delegate, which is let go; nothing starts afterwards.
    void close();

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
    void roundEnded() override;
    void handleDone(CURL* easy, CURLcode result) override;
    void loopFailed() override;

    CURLcode configureHop(Transfer& transfer, std::chrono::milliseconds remaining);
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
    bool invalidated_ = false;
    bool closed_ = false;
    std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers_;
};

}  // namespace quillorchard
