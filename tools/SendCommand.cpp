/*
 * Runs the send subcommand: every message argument is parsed before the host is started, then each
 * is sent to the host through a HostClient, enveloped or bare, and each reply is printed as one
 * JSON line. Session holds the host connection and the options; send returns a future,
 * replyDictionary waits on it for the timeout and unwraps the envelope's "message" member, and
 * followEvents keeps polling, acknowledging each event's id, until the queue is idle. A bad
 * message argument ends with 2, a bad input line is reported and skipped, and any exception, a
 * timeout included, ends with 1 after one error line.
 */
#include "tools/SendCommand.hpp"

#include <chrono>
#include <filesystem>
#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tools/HostClient.hpp"

namespace quillorchard {

namespace {

// followEvents ends once no event has come for this long, polling every 200 ms in between.
constexpr auto idleWindow = std::chrono::seconds(1);
constexpr auto idlePollInterval = std::chrono::milliseconds(200);

std::optional<Json> parseMessage(const std::string& text, std::ostream& errors) {
    // Exceptions are off, so text that does not parse gives a discarded value instead of throwing.
    Json message = Json::parse(text, nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        errors << "quillorchard send: not a JSON object: " << text << "\n";
        return std::nullopt;
    }
    return message;
}

class Session {
  public:
    Session(const SendOptions& options, std::ostream& output)
        : options_(options), output_(output), host_(options.hostPath, Subprocess::Stream::inherit) {}

    std::future<Json> send(const Json& message) {
        return options_.bare ? host_.requestBare(message) : host_.request(message);
    }

    // What the extension's script would receive: the reply dictionary.
    Json replyDictionary(std::future<Json> reply, const Json& message) {
        // Held as fractional seconds, so a timeout of 0.5 waits half a second.
        const std::chrono::duration<double> timeout(options_.timeoutSeconds);
        if (reply.wait_for(timeout) != std::future_status::ready) {
            std::ostringstream text;
            text << "no reply to " << printed(message) << " within " << options_.timeoutSeconds << " s";
            throw std::runtime_error(text.str());
        }
        Json wire = reply.get();
        if (options_.bare) {
            return wire;
        }
        // An enveloped reply without a "message" member gives an empty object.
        return wire.contains("message") ? wire["message"] : Json::object();
    }

    void print(const Json& value) { output_ << printed(value) << std::endl; }

    void followEvents() {
        std::optional<std::int64_t> ack;
        auto idleSince = std::chrono::steady_clock::now();
        for (;;) {
            Json poll = {{"method", "poll"}};
            // The first poll carries no ack; each later one acknowledges the last event printed.
            if (ack) {
                poll["ack"] = *ack;
            }
            const Json record = replyDictionary(send(poll), poll);
            // Only a record with "event" and an integer "id" counts as an event; anything else
            // counts as an idle poll.
            if (record.contains("event") && record["id"].is_number_integer()) {
                print(record);
                ack = record["id"].get<std::int64_t>();
                idleSince = std::chrono::steady_clock::now();
                continue;
            }
            // Each event resets idleSince, so the idle window counts from the last event.
            if (std::chrono::steady_clock::now() - idleSince >= idleWindow) {
                return;
            }
            std::this_thread::sleep_for(idlePollInterval);
        }
    }

    void finish() {
        // Closing its input lets the host see the end of messages; it is then given up to 10
        // seconds to exit.
        host_.closeInput();
        host_.waitForExit(std::chrono::seconds(10));
    }

  private:
    // A reference: the Session must not outlive the options it was given.
    const SendOptions& options_;
    std::ostream& output_;
    HostClient host_;
};

}  // namespace

std::string defaultHostPath() {
    std::error_code error;
    // Without /proc/self/exe to read, the default host path is empty.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (error ? std::filesystem::path() : self.parent_path() / "Quillorchard_Extension").string();
}

int runSendCommand(const SendOptions& options, std::istream& input, std::ostream& output,
                   std::ostream& errors) {
    std::vector<Json> messages;
    for (const std::string& text : options.messages) {
        auto message = parseMessage(text, errors);
        if (!message) {
            // Returns before the host is started, so nothing is sent when any argument is bad.
            return 2;
        }
        messages.push_back(std::move(*message));
    }
    try {
        Session session(options, output);
        if (!messages.empty()) {
            // Enveloped requests are all sent before the first reply is read, as a browser may.
            std::vector<std::future<Json>> replies;
            for (const Json& message : messages) {
                replies.push_back(session.send(message));
                if (options.bare) {
                    // Bare messages wait for their reply before the next is sent.
                    session.print(session.replyDictionary(std::move(replies.back()), message));
                }
            }
            if (!options.bare) {
                for (std::size_t i = 0; i < messages.size(); ++i) {
                    // Replies are printed in the order their messages were sent.
                    session.print(session.replyDictionary(std::move(replies[i]), messages[i]));
                }
            }
            if (options.follow) {
                session.followEvents();
            }
        } else {
            for (std::string line; std::getline(input, line);) {
                // Lines holding only spaces, tabs or carriage returns are skipped.
                if (line.find_first_not_of(" \t\r") == std::string::npos) {
                    continue;
                }
                if (const auto message = parseMessage(line, errors)) {
                    session.print(session.replyDictionary(session.send(*message), *message));
                    if (options.follow) {
                        session.followEvents();
                    }
                }
            }
        }
        // Reached only when nothing threw.
        session.finish();
    } catch (const std::exception& error) {
        errors << "quillorchard send: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace quillorchard
