/*
 * Tests InputReader. Once started, it reads a descriptor on an asio io_context, hands each piece
 * it reads to one callback, and calls an end callback when input ends. readAll runs the context
 * until no work is left and gathers what the callbacks received. The tests cover a pipe fed in two
 * bursts, a regular file, and a descriptor that cannot be used.
 */
#include "platform/io/InputReader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/io/Descriptor.hpp"

namespace quillorchard {
namespace {

struct ReadResult {
    std::string bytes;
    // The largest piece seen, checked against InputReader::bufferSize.
    std::size_t longestPiece = 0;
    // How many times the end callback ran; every test expects exactly one.
    int endings = 0;
};

// Runs a reader over the descriptor until its input ends.
ReadResult readAll(int descriptor) {
    ReadResult result;
    asio::io_context context{1};
    InputReader reader(
        context, descriptor,
        [&result](std::string_view piece) {
            result.bytes.append(piece);
            result.longestPiece = std::max(result.longestPiece, piece.size());
        },
        [&result] { ++result.endings; });
    reader.start();
    context.run();
    return result;
}

TEST(InputReaderTest, HandsOnAPipesBytesInOrderInBoundedPiecesThenEndsOnceAndRestoresItsFlags) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // More than the pipe holds, so that reading waits for the writer as well as finding bytes at once.
    std::string sent(300 * 1024, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>('a' + i % 26);
    }
    // The writer sends 1000 bytes, pauses, then sends the rest and closes. The pause leaves the
    // reader facing an empty pipe that it has to wait on.
    std::thread writer([&] {
        writeAll(ends[1], std::string_view(sent).substr(0, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        writeAll(ends[1], std::string_view(sent).substr(1000));
        ::close(ends[1]);
    });
    // A second descriptor for the same open description, so the O_NONBLOCK flag can still be
    // checked after the reader is done with ends[0].
    const int reading = ::dup(ends[0]);
    const ReadResult result = readAll(ends[0]);
    writer.join();
    EXPECT_EQ(result.bytes, sent);
    EXPECT_LE(result.longestPiece, InputReader::bufferSize);
    EXPECT_EQ(result.endings, 1);
    // The flags belong to the description both descriptors share.
    EXPECT_EQ(::fcntl(reading, F_GETFL) & O_NONBLOCK, 0);
    ::close(reading);
}

// Epoll refuses regular files, so the reader must read this one directly until end of file instead
// of waiting on readiness.
TEST(InputReaderTest, ReadsARegularFileThatEpollCannotWaitForToItsEnd) {
    const std::string path = ::testing::TempDir() + "input-reader-file";
    const std::string content(100 * 1024, 'x');
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ASSERT_TRUE(writeAll(file, content));
    ::close(file);
    const ReadResult result = readAll(::open(path.c_str(), O_RDONLY));
    ::unlink(path.c_str());
    EXPECT_EQ(result.bytes, content);
    EXPECT_EQ(result.endings, 1);
}

TEST(InputReaderTest, AnInputThatCannotBeTakenEndsAtOnce) {
    // An invalid descriptor must not throw; it must end the input once.
    EXPECT_EQ(readAll(-1).endings, 1);
}

}  // namespace
}  // namespace quillorchard
