#pragma once

#include <curl/curl.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace quillorchard {

// The process's one network thread: one libcurl multi handle that drives the transfers of every URL
// session, as curl's multi examples drive many transfers from one loop. Only perform() may be called
// from other threads; the rest runs on the network thread.
class NetworkLoop {
  public:
    // Whoever added a handle: told after every round of transfers and when one of its handles is done.
    class Client {
      public:
        virtual ~Client() = default;
        // After each round: what was read may be handed on.
        virtual void roundEnded() = 0;
        virtual void handleDone(CURL* easy, CURLcode result) = 0;
        // The loop itself failed: every transfer of the client ends.
        virtual void loopFailed() = 0;
    };

    static NetworkLoop& shared();

    NetworkLoop(const NetworkLoop&) = delete;
    NetworkLoop& operator=(const NetworkLoop&) = delete;

    // Any thread: runs the block on the network thread.
    void perform(std::function<void()> block);

    // Network thread: starts the handle's transfer, reporting it to the client.
    CURLMcode add(CURL* easy, Client& client);
    // Network thread: ends the handle's transfer without a report.
    void remove(CURL* easy);

  private:
    NetworkLoop();
    ~NetworkLoop();

    void run();
    std::vector<Client*> clients() const;
    void failAll();

    CURLM* multi_;
    // Network thread only.
    std::map<CURL*, Client*> handles_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::function<void()>> blocks_;
    bool stopping_ = false;

    std::thread thread_;
};

}  // namespace quillorchard
