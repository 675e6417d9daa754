/*
 * Drives the built tool's send subcommand end to end through runTool, which spawns it with all
 * three streams piped, writes the given input and collects its exit code, standard output and
 * standard error. Table-driven tests check exit codes and printed replies for messages given as
 * arguments or read per line, for bad options, and for hosts that end or do not exist. One test
 * forces simdjson to an unknown implementation name in both tool and host. SilentHost writes a
 * script that swallows its input, so the timeout test can check that the tool gives up and names
 * the message it waited for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/bundle/Version.hpp"
#include "platform/io/Descriptor.hpp"
#include "platform/process/Subprocess.hpp"
#include "tests/unit/support/TemporaryContainer.hpp"

namespace quillorchard {
namespace {

struct ToolRun {
    int exitCode;
    std::string output;
    std::string errors;
};

// Runs the command-line tool as a person would, with the given input and environment variables.
ToolRun runTool(std::vector<std::string> arguments, const std::string& input,
                const std::string& host = QUILLORCHARD_HOST_PATH, std::vector<std::string> environment = {}) {
    // Tool path, subcommand and host go before the caller's arguments, so {"--bare", m} becomes
    // TOOL send --host HOST --bare m.
    arguments.insert(arguments.begin(), {QUILLORCHARD_TOOL_PATH, "send", "--host", host});
    if (!environment.empty()) {
        environment.insert(environment.begin(), "/usr/bin/env");
        // With variables given, the command becomes /usr/bin/env A=B TOOL send ..., so env sets
        // them for the tool, which the host it starts can then see.
        arguments.insert(arguments.begin(), environment.begin(), environment.end());
    }
    auto tool = Subprocess::spawn(
        arguments, {Subprocess::Stream::pipe, Subprocess::Stream::pipe, Subprocess::Stream::pipe});
    if (!tool) {
        // No case expects -1, so a tool that could not be started fails every exit-code check.
        return {-1, {}, {}};
    }
    tool->writeInput(input);
    // Closing input gives a tool that reads one message per line its end of input; without it that
    // tool would wait for more.
    tool->closeInput();
    std::string errors;
    // Standard error is read on its own thread while this one reads standard output, so neither
    // pipe can fill up and stall the tool.
    std::thread errorReader([&] { errors = readToEnd(tool->errorDescriptor()); });
    std::string output = readToEnd(tool->outputDescriptor());
    errorReader.join();
    // wait comes after both pipes reach their end, so the tool has finished writing.
    return {tool->wait(), output, errors};
}

TEST(SendCommandTest, PrintsOneReplyDictionaryPerMessage) {
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {{R"({"method":"getPlatForm"})", R"({"method":"unknown"})", R"({"method":"Poll"})"},
         "",
         0,
         "{\"platform\":\"ipados\"}\n{\"error\":\"unknown method\"}\n{\"error\":\"unknown method\"}\n"},
        {{"--bare", R"({"method":"getPlatForm"})", R"({"method":"poll"})"},
         "",
         0,
         "{\"platform\":\"ipados\"}\n{\"to\":2000}\n"},
        // Bare means sent as written: an envelope is answered as one, and matched all the same.
        {{"--bare", R"({"requestId":1,"message":{"method":"getPlatForm"}})", R"({"method":"unknown"})"},
         "",
         0,
         "{\"requestId\":1,\"message\":{\"platform\":\"ipados\"}}\n{\"error\":\"unknown method\"}\n"},
        {{"--timeout", "0"}, "", 2, ""},
        {{"--timeout", "soon"}, "", 2, ""},
        // Without messages it reads one per line; a line that is no JSON object is skipped.
        {{},
         "{\"method\":\"getPlatForm\"}\n\nnot json\n{\"method\":\"clipboard\"}\n",
         0,
         "{\"platform\":\"ipados\"}\n{\"error\":\"no content\"}\n"},
        {{"--follow", R"({"method":"getPlatForm"})"}, "", 0, "{\"platform\":\"ipados\"}\n"},
        {{"not json"}, "", 2, ""},
        {{"--unknown-option"}, "", 2, ""},
        // A host that ends without answering is an error, not a wait without end.
        {{"--host", "/bin/true", R"({"method":"getPlatForm"})"}, "", 1, ""},
        {{"--host", "/nonexistent/host", R"({"method":"getPlatForm"})"}, "", 1, ""},
    };
    for (const Case& c : cases) {
        // Each case is named by its first argument, or by its input when it has no arguments.
        SCOPED_TRACE(c.arguments.empty() ? c.input : c.arguments.front());
        const ToolRun run = runTool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(SendCommandTest, ToolAndHostAnswerWhereSimdjsonCannotRun) {
    // A name simdjson does not know leaves it no code to run, in the tool and in the host it starts.
    const ToolRun run = runTool({R"({"method":"getPlatForm"})", R"({"method":"unknown"})"}, "",
                                QUILLORCHARD_HOST_PATH, {"SIMDJSON_FORCE_IMPLEMENTATION=nonesuch"});
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "{\"platform\":\"ipados\"}\n{\"error\":\"unknown method\"}\n");
}

// A host that reads every message and never answers; the shell keeps its output open.
class SilentHost {
  public:
    SilentHost() {
        std::ofstream(path_) << "#!/bin/sh\ncat >/dev/null\n";
        // owner_all makes the script executable, so the tool can start it as a host.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    const std::string& path() const { return path_; }

  private:
    testing::TemporaryContainer folder_;
    // Initialised after folder_, which is declared first, so the container exists when its path is
    // taken.
    std::string path_ = (folder_.dataHome() / "silent-host").string();
};

TEST(SendCommandTest, AReplyThatDoesNotComeEndsTheToolAfterTheTimeout) {
    const SilentHost host;
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string waitedFor;
    };
    const Case cases[] = {
        {{R"({"method":"getPlatForm"})"}, "", R"({"method":"getPlatForm"})"},
        {{"--bare", R"({"requestId":1,"message":{"method":"unknown"}})"},
         "",
         R"({"requestId":1,"message":{"method":"unknown"}})"},
        {{}, "{\"method\":\"poll\"}\n", R"({"method":"poll"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.waitedFor);
        // The timeout goes first, so the expected error text always reads "within 0.5 s".
        std::vector<std::string> arguments = {"--timeout", "0.5"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const auto started = std::chrono::steady_clock::now();
        const ToolRun run = runTool(arguments, c.input, host.path());
        // The five-second bound shows the tool ended on its own timeout; the silent host never
        // ends by itself.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "quillorchard send: no reply to " + c.waitedFor + " within 0.5 s\n");
    }
}

TEST(VersionTest, TheToolPrintsTheProjectsVersion) {
    auto tool = Subprocess::spawn(
        {QUILLORCHARD_TOOL_PATH, "--version"},
        {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::discard});
    ASSERT_TRUE(tool.has_value());
    // The printed line must be exactly "quillorchard " plus projectVersion() plus a newline.
    EXPECT_EQ(readToEnd(tool->outputDescriptor()), "quillorchard " + std::string(projectVersion()) + "\n");
    EXPECT_EQ(tool->wait(), 0);
}

}  // namespace
}  // namespace quillorchard
