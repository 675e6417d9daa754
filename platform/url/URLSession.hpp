#pragma once

#include <atomic>
#include <memory>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/url/URLRequest.hpp"
#include "platform/url/URLSessionConfiguration.hpp"
#include "platform/url/URLSessionDelegate.hpp"
#include "platform/url/URLSessionDownloadTask.hpp"
#include "platform/url/URLSessionTask.hpp"

namespace quillorchard {

class SessionLoop;

// Loads http and https requests on libcurl. Every session's transfers run on the process's one network
// thread, which never runs the caller's code: every delegate call is posted to the session's delegate
// queue, in the order of the transfer. Redirects are followed here, not by libcurl, so that the delegate
// decides and the cookie storage is asked before every hop and told after every response.
//
// The session holds its delegate until it is invalidated; the delegate usually holds the session, so
// one of the two invalidations ends that cycle.
class URLSession {
  public:
    // The process's session for plain transfers: default configuration, no cookie storage, a serial
    // delegate queue of its own. It lives as long as the process.
    static URLSession& shared();

    static std::shared_ptr<URLSession> create(URLSessionConfiguration configuration,
                                              std::shared_ptr<URLSessionDelegate> delegate,
                                              DispatchQueue delegateQueue);
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    const URLSessionConfiguration& configuration() const;

    // A suspended task; resume() starts it.
    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request);
    // A suspended task that fetches the URL with a plain GET into a file pending in the folder.
    std::shared_ptr<URLSessionDownloadTask> downloadTask(
        const URL& url, const std::filesystem::path& folder,
        URLSessionDownloadTask::CompletionHandler completionHandler);

    // Lets the running tasks finish, then releases the delegate.
    void finishTasksAndInvalidate();
    // Cancels the running tasks, then releases the delegate.
    void invalidateAndCancel();

  private:
    URLSession(URLSessionConfiguration configuration, std::shared_ptr<URLSessionDelegate> delegate,
               DispatchQueue delegateQueue);

    std::uint64_t nextTaskIdentifier() { return nextTaskIdentifier_++; }

    std::shared_ptr<SessionLoop> loop_;
    std::atomic<std::uint64_t> nextTaskIdentifier_{1};
};

}  // namespace quillorchard
