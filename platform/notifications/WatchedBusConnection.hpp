#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace sdbus {
class IConnection;
}  // namespace sdbus

namespace quillorchard {

// A connection to the session bus whose incoming messages are dispatched on a thread of its own, which
// is also the queue its owner posts its work to. A lost bus is connected again by the next connect().
// The owner keeps its proxies and objects on the connection through the two hooks: `attach` makes them
// on a new connection and keeps them only once all are made (an sdbus::Error it throws fails the
// connect); `detach` drops them before the connection goes.
class WatchedBusConnection {
  public:
    WatchedBusConnection(std::function<void(sdbus::IConnection&)> attach, std::function<void()> detach);
    // Stops the queue and drops the connection: the owner declares it last, so that what the queue and
    // the hooks use outlives it.
    ~WatchedBusConnection();
    WatchedBusConnection(const WatchedBusConnection&) = delete;
    WatchedBusConnection& operator=(const WatchedBusConnection&) = delete;

    asio::io_context& queue() { return context_; }
    // Runs the block on the queue once the delay has passed; callable from any thread.
    void after(std::chrono::milliseconds delay, std::function<void()> block);

    // The rest on the queue only.

    // Why there is no connection, if there is none.
    std::optional<std::string> connect();
    // Handles whatever has arrived; a failure means the bus is lost, and drops the connection.
    void dispatchIncoming();

  private:
    void watchSocket();
    void disconnect();

    const std::function<void(sdbus::IConnection&)> attach_;
    const std::function<void()> detach_;
    asio::io_context context_{1};
    asio::executor_work_guard<asio::io_context::executor_type> keepRunning_{context_.get_executor()};
    std::unique_ptr<sdbus::IConnection> connection_;
    std::optional<asio::posix::stream_descriptor> socket_;
    std::thread thread_;
};

}  // namespace quillorchard
