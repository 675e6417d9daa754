#pragma once

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/Descriptor.hpp"
#include "platform/process/Subprocess.hpp"

namespace quillorchard::testing {

struct ToolRun {
    int exitCode;
    std::string output;
    std::string errors;
};

// Runs a program to its end without input and collects what it printed.
inline ToolRun runTool(const std::vector<std::string>& command) {
    auto tool = Subprocess::spawn(
        command, {Subprocess::Stream::discard, Subprocess::Stream::pipe, Subprocess::Stream::pipe});
    if (!tool) {
        return {-1, {}, {}};
    }
    // Both pipes are read at once, so that neither can fill up and stall the tool.
    std::string errors;
    std::thread errorReader([&] { errors = readToEnd(tool->errorDescriptor()); });
    std::string output = readToEnd(tool->outputDescriptor());
    errorReader.join();
    return {tool->wait(), output, errors};
}

}  // namespace quillorchard::testing
