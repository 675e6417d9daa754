#include <gtest/gtest.h>

#include "platform/bundle/Version.hpp"
#include "platform/io/Descriptor.hpp"
#include "platform/process/Subprocess.hpp"

namespace quillorchard {
namespace {

struct ToolRun {
    int exitCode;
    std::string output;
};

// Runs the command-line tool as a person would, with the given input.
ToolRun runTool(std::vector<std::string> arguments, const std::string& input) {
    arguments.insert(arguments.begin(), {QUILLORCHARD_TOOL_PATH, "send", "--host", QUILLORCHARD_HOST_PATH});
    auto tool = Subprocess::spawn(
        arguments, {Subprocess::Stream::pipe, Subprocess::Stream::pipe, Subprocess::Stream::discard});
    if (!tool) {
        return {-1, {}};
    }
    tool->writeInput(input);
    tool->closeInput();
    std::string output = readToEnd(tool->outputDescriptor());
    return {tool->wait(), output};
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
         "{\"platform\":\"ipados\"}\n{\"error\":\"unknown method\"}\n{}\n"},
        {{"--bare", R"({"method":"getPlatForm"})", R"({"method":"poll"})"},
         "",
         0,
         "{\"platform\":\"ipados\"}\n{\"to\":2000}\n"},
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
        SCOPED_TRACE(c.arguments.empty() ? c.input : c.arguments.front());
        const ToolRun run = runTool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.output, c.output);
    }
}

TEST(VersionTest, TheToolPrintsTheProjectsVersion) {
    auto tool = Subprocess::spawn(
        {QUILLORCHARD_TOOL_PATH, "--version"},
        {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::discard});
    ASSERT_TRUE(tool.has_value());
    EXPECT_EQ(readToEnd(tool->outputDescriptor()), "quillorchard " + std::string(projectVersion()) + "\n");
    EXPECT_EQ(tool->wait(), 0);
}

}  // namespace
}  // namespace quillorchard
