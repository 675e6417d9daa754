#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/process/Subprocess.hpp"

namespace quillorchard {
namespace {

std::string readAll(int descriptor) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

TEST(SubprocessTest, PipesInputToTheChildAndReadsItsOutput) {
    auto child = Subprocess::spawn({"cat"}, {Subprocess::Stream::pipe, Subprocess::Stream::pipe});
    ASSERT_TRUE(child.has_value());
    EXPECT_TRUE(child->writeInput("line one\nline two"));
    child->closeInput();
    EXPECT_EQ(readAll(child->outputDescriptor()), "line one\nline two");
    EXPECT_EQ(child->wait(), 0);
}

TEST(SubprocessTest, ArgumentsReachTheChildUnchangedByAnyShell) {
    auto child = Subprocess::spawn({"printf", "%s|", "$HOME", "a b", "; echo no"},
                                   {Subprocess::Stream::discard, Subprocess::Stream::pipe});
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(readAll(child->outputDescriptor()), "$HOME|a b|; echo no|");
    EXPECT_EQ(child->wait(), 0);
}

TEST(SubprocessTest, ReportsExitCodesAndProgramsThatCannotStart) {
    auto failing = Subprocess::spawn({"sh", "-c", "exit 3"}, {});
    ASSERT_TRUE(failing.has_value());
    EXPECT_EQ(failing->wait(), 3);
    EXPECT_FALSE(Subprocess::spawn({"/nonexistent/program"}, {}).has_value());
    EXPECT_FALSE(Subprocess::spawn({}, {}).has_value());
}

TEST(SubprocessTest, WritingToAChildThatStoppedReadingFailsInsteadOfEndingUs) {
    ::signal(SIGPIPE, SIG_IGN);
    auto child = Subprocess::spawn({"true"}, {Subprocess::Stream::pipe, Subprocess::Stream::discard});
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(child->wait(), 0);
    EXPECT_FALSE(child->writeInput(std::string(1 << 20, 'x')));
}

}  // namespace
}  // namespace quillorchard
