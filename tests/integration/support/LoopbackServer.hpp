#pragma once

#include <csignal>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/io/Descriptor.hpp"
#include "platform/process/Subprocess.hpp"

namespace quillorchard::testing {

// A server script of tests/integration/servers on a free loopback port, which it prints first.
class LoopbackServer {
  public:
    // Reads stdout in 64-byte chunks until a newline has arrived. A read of zero bytes means the
    // output closed before the port was printed, so it throws. std::stoi stops at the newline, so
    // "8123\n" gives 8123. Anything after the newline in the same chunk is ignored, and a
    // non-numeric line makes std::stoi throw.
    explicit LoopbackServer(const std::string& script, std::vector<std::string> arguments = {},
                            std::string scheme = "http")
        : process_(start(script, std::move(arguments))), scheme_(std::move(scheme)) {
        std::string line;
        std::string buffer(64, '\0');
        while (line.find('\n') == std::string::npos) {
            const std::size_t read = readSome(process_->outputDescriptor(), buffer);
            if (read == 0) {
                throw std::runtime_error("server " + script + " did not start");
            }
            line.append(buffer, 0, read);
        }
        port_ = std::stoi(line);
    }
    ~LoopbackServer() {
        process_->kill(SIGTERM);
        process_->wait();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& pathAndQuery) const {
        return scheme_ + "://127.0.0.1:" + std::to_string(port_) + pathAndQuery;
    }

  private:
    // Stdin is discarded and stdout is piped so the constructor can read the port. Stderr is
    // inherited, so the script's errors show in the test output.
    static std::optional<Subprocess> start(const std::string& script, std::vector<std::string> arguments) {
        std::vector<std::string> command = {"/usr/bin/python3",
                                            std::string(QUILLORCHARD_TEST_SERVERS) + "/" + script};
        command.insert(command.end(), arguments.begin(), arguments.end());
        auto process = Subprocess::spawn(
            command, {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::inherit});
        if (!process) {
            throw std::runtime_error("cannot start " + script);
        }
        return process;
    }

    std::optional<Subprocess> process_;
    std::string scheme_;
    int port_ = 0;
};

// Our own server of exact responses.
inline LoopbackServer testServer() {
    return LoopbackServer("test_server.py");
}

// The same server over TLS, with a self-signed certificate made for this run.
class SelfSignedServer {
  public:
    // folder_ is declared before server_, so makeFolder has written cert.pem and key.pem before
    // the script is started with them.
    SelfSignedServer()
        : folder_(makeFolder()),
          server_("test_server.py",
                  {"--tls", (folder_ / "cert.pem").string(), (folder_ / "key.pem").string()}, "https") {}
    ~SelfSignedServer() { std::filesystem::remove_all(folder_); }

    const LoopbackServer& server() const { return server_; }

  private:
    static std::filesystem::path makeFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillorchard-tls-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("no temporary folder");
        }
        const std::filesystem::path folder = pattern;
        auto openssl = Subprocess::spawn(
            {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
             (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()},
            {Subprocess::Stream::discard, Subprocess::Stream::discard, Subprocess::Stream::discard});
        if (!openssl || openssl->wait() != 0) {
            throw std::runtime_error("openssl could not make a certificate");
        }
        return folder;
    }

    std::filesystem::path folder_;
    LoopbackServer server_;
};

}  // namespace quillorchard::testing
