#pragma once

// What the echo hosts share, so that the hosts timed against each other answer alike.

#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/io/Descriptor.hpp"
#include "platform/nativemessaging/FrameEncoding.hpp"
#include "platform/nativemessaging/FrameReader.hpp"

// The frame every request is answered with: the JSON text given as the program's argument, or a small one.
inline std::string echoReplyFrame(int argc, char** argv) {
    return quillorchard::encodeFrame(argc > 1 ? argv[1] : R"({"platform":"echo"})");
}

// Answers every frame fed to it with the reply, without reading the frame.
inline quillorchard::FrameReader echoingFrameReader(const std::string& reply) {
    return quillorchard::FrameReader([&reply](std::string) { quillorchard::writeAll(STDOUT_FILENO, reply); },
                                     [](std::uint32_t, std::string_view) {});
}
