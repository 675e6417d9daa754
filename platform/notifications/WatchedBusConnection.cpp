/*
 * Owns a session bus connection and one thread running an io_context, which both dispatches bus
 * traffic and serves as the owner's work queue. connect makes the connection on demand, lets the
 * owner attach its objects, and watches a duplicate of the bus socket so that readable data
 * triggers dispatchIncoming. A processing error disconnects, and the next connect starts over.
 */
#include "platform/notifications/WatchedBusConnection.hpp"

#include <unistd.h>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <memory>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/notifications/BusErrorText.hpp"
#include "platform/notifications/NotificationCenterLogger.hpp"

namespace quillorchard {

WatchedBusConnection::WatchedBusConnection(std::function<void(sdbus::IConnection&)> attach,
                                           std::function<void()> detach)
    : attach_(std::move(attach)), detach_(std::move(detach)), thread_([this] { context_.run(); }) {}

WatchedBusConnection::~WatchedBusConnection() {
    // Dropping the work guard and stopping the context make run() return, so the join cannot hang.
    // Only after that is the connection dropped, with no handler left running against it.
    keepRunning_.reset();
    context_.stop();
    thread_.join();
    disconnect();
}

std::optional<std::string> WatchedBusConnection::connect() {
    if (connection_) {
        return std::nullopt;
    }
    try {
        auto connection = sdbus::createSessionBusConnection();
        // The connection keeps its socket; the watcher gets a descriptor of its own.
        const int descriptor = ::dup(connection->getEventLoopPollData().fd);
        if (descriptor < 0) {
            return std::string("could not watch the session bus");
        }
        // The descriptor is wrapped before attach_ runs, so if attach_ throws, this local closes
        // the duplicate and the new connection is dropped without being kept.
        asio::posix::stream_descriptor socket(context_, descriptor);
        attach_(*connection);
        socket_.emplace(std::move(socket));
        connection_ = std::move(connection);
    } catch (const sdbus::Error& error) {
        return "no session bus: " + describe(error);
    }
    watchSocket();
    return std::nullopt;
}

void WatchedBusConnection::after(std::chrono::milliseconds delay, std::function<void()> block) {
    asio::post(context_, [this, delay, block = std::move(block)]() mutable {
        // The timer is created on the queue thread and is kept alive by its own handler. Any wait
        // error, such as a cancellation, skips the block.
        auto timer = std::make_shared<asio::steady_timer>(context_, delay);
        timer->async_wait([timer, block = std::move(block)](const std::error_code& error) {
            if (!error) {
                block();
            }
        });
    });
}

void WatchedBusConnection::disconnect() {
    socket_.reset();
    detach_();
    connection_.reset();
}

void WatchedBusConnection::watchSocket() {
    socket_->async_wait(asio::posix::descriptor_base::wait_read, [this](const std::error_code& error) {
        if (error) {
            return;
        }
        dispatchIncoming();
        // dispatchIncoming may have disconnected, in which case there is no socket left to wait on
        // again.
        if (socket_) {
            watchSocket();
        }
    });
}

void WatchedBusConnection::dispatchIncoming() {
    if (!connection_) {
        return;
    }
    try {
        while (connection_->processPendingRequest()) {
        }
    } catch (const sdbus::Error& error) {
        notificationCenterLogger().error("Lost the session bus: %s", describe(error));
        disconnect();
    }
}

}  // namespace quillorchard
