/*
 * Tests Subprocess::spawn with real programs. A pipe stream hands the child's input or output to
 * the test and discard drops it; wait returns the exit code, and spawn returns no value when the
 * program cannot start.
 */
#include <gtest/gtest.h>
#include <csignal>

#include "platform/io/Descriptor.hpp"
#include "platform/process/Subprocess.hpp"

namespace quillorchard {
namespace {

TEST(SubprocessTest, PipesInputToTheChildAndReadsItsOutput) {
    auto child = Subprocess::spawn({"cat"}, {Subprocess::Stream::pipe, Subprocess::Stream::pipe});
    ASSERT_TRUE(child.has_value());
    EXPECT_TRUE(child->writeInput("line one\nline two"));
    // Closing the input lets cat see end of input and exit; without it, readToEnd would wait
    // forever.
    child->closeInput();
    EXPECT_EQ(readToEnd(child->outputDescriptor()), "line one\nline two");
    EXPECT_EQ(child->wait(), 0);
}

TEST(SubprocessTest, ArgumentsReachTheChildUnchangedByAnyShell) {
    // printf prints each argument followed by |, so shell characters come out as they were passed.
    auto child = Subprocess::spawn({"printf", "%s|", "$HOME", "a b", "; echo no"},
                                   {Subprocess::Stream::discard, Subprocess::Stream::pipe});
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(readToEnd(child->outputDescriptor()), "$HOME|a b|; echo no|");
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
    // Once wait returns, the child has exited without reading, and its input pipe has no reader
    // left.
    EXPECT_EQ(child->wait(), 0);
    // SIGPIPE is ignored above, so this write fails and writeInput reports false instead of the
    // signal ending the test.
    EXPECT_FALSE(child->writeInput(std::string(1 << 20, 'x')));
}

}  // namespace
}  // namespace quillorchard
