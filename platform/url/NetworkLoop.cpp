#include "platform/url/NetworkLoop.hpp"

#include <algorithm>

namespace quillorchard {

namespace {

// How long a poll may sleep with nothing to do; a wake-up ends it sooner.
constexpr int idlePollMilliseconds = 1000;

}  // namespace

NetworkLoop& NetworkLoop::shared() {
    static NetworkLoop loop;
    return loop;
}

NetworkLoop::NetworkLoop() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
}

NetworkLoop::~NetworkLoop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    curl_multi_wakeup(multi_);
    thread_.join();
    // Blocks not run may hold the last reference to a session, whose handles leave the multi handle here.
    blocks_.clear();
    curl_multi_cleanup(multi_);
}

void NetworkLoop::perform(std::function<void()> block) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return;
        }
        blocks_.push_back(std::move(block));
    }
    wake_.notify_one();
    curl_multi_wakeup(multi_);
}

CURLMcode NetworkLoop::add(CURL* easy, Client& client) {
    if (multi_ == nullptr) {
        return CURLM_OUT_OF_MEMORY;
    }
    const CURLMcode code = curl_multi_add_handle(multi_, easy);
    if (code == CURLM_OK) {
        handles_[easy] = &client;
    }
    return code;
}

void NetworkLoop::remove(CURL* easy) {
    if (handles_.erase(easy) != 0) {
        curl_multi_remove_handle(multi_, easy);
    }
}

std::vector<NetworkLoop::Client*> NetworkLoop::clients() const {
    std::vector<Client*> clients;
    for (const auto& [easy, client] : handles_) {
        clients.push_back(client);
    }
    std::sort(clients.begin(), clients.end());
    clients.erase(std::unique(clients.begin(), clients.end()), clients.end());
    return clients;
}

void NetworkLoop::failAll() {
    for (Client* client : clients()) {
        client->loopFailed();
    }
}

void NetworkLoop::run() {
    for (;;) {
        std::vector<std::function<void()>> blocks;
        {
            std::unique_lock lock(mutex_);
            // Without a multi handle every transfer fails as it is added, and only blocks wake the loop.
            if (multi_ == nullptr) {
                wake_.wait(lock, [this] { return stopping_ || !blocks_.empty(); });
            }
            if (stopping_) {
                return;
            }
            blocks.swap(blocks_);
        }
        for (auto& block : blocks) {
            block();
        }
        blocks.clear();
        if (multi_ == nullptr) {
            continue;
        }
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            failAll();
        }
        for (Client* client : clients()) {
            client->roundEnded();
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            const auto found = handles_.find(message->easy_handle);
            if (message->msg == CURLMSG_DONE && found != handles_.end()) {
                found->second->handleDone(message->easy_handle, message->data.result);
            }
        }
        if (curl_multi_poll(multi_, nullptr, 0, idlePollMilliseconds, nullptr) != CURLM_OK) {
            // Without a working poll the loop would spin; the transfers end rather than hang.
            failAll();
        }
    }
}

}  // namespace quillorchard
