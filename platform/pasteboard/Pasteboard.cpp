/*
 * Chooses the process-wide pasteboard and implements two kinds: one that holds values in this
 * process and one that hands them to the display server's clipboard tool. general builds the
 * display-backed pasteboard lazily from the environment, under a mutex, and setGeneral can replace
 * or clear it.
 */
#include "platform/pasteboard/Pasteboard.hpp"

#include <cstdlib>
#include <vector>

#include "platform/process/Subprocess.hpp"

namespace quillorchard {

namespace {

std::mutex generalMutex;
std::shared_ptr<Pasteboard> generalPasteboard;

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset, so an empty WAYLAND_DISPLAY falls through
    // to DISPLAY.
    return value != nullptr && *value != '\0';
}

}  // namespace

DisplayPasteboard::Display DisplayPasteboard::displayOfEnvironment() {
    if (isSet("WAYLAND_DISPLAY")) {
        return Display::wayland;
    }
    return isSet("DISPLAY") ? Display::x11 : Display::none;
}

std::string_view DisplayPasteboard::clipboardProgram(Display display) {
    switch (display) {
        case Display::wayland:
            return "wl-copy";
        case Display::x11:
            return "xclip";
        case Display::none:
            break;
    }
    return {};
}

std::shared_ptr<Pasteboard> Pasteboard::general() {
    std::lock_guard lock(generalMutex);
    if (!generalPasteboard) {
        generalPasteboard = std::make_shared<DisplayPasteboard>(DisplayPasteboard::displayOfEnvironment());
    }
    return generalPasteboard;
}

void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard) {
    std::lock_guard lock(generalMutex);
    generalPasteboard = std::move(pasteboard);
}

bool ProcessPasteboard::setValue(std::string_view value, std::string_view typeIdentifier) {
    std::lock_guard lock(mutex_);
    // Clearing first keeps a single value, so setting plain text after HTML removes the HTML.
    values_.clear();
    values_.emplace(std::string(typeIdentifier), std::string(value));
    return true;
}

std::optional<std::string> ProcessPasteboard::value(std::string_view typeIdentifier) const {
    std::lock_guard lock(mutex_);
    // The transparent comparator lets the string_view key be looked up without building a string.
    const auto found = values_.find(typeIdentifier);
    return found == values_.end() ? std::nullopt : std::optional(found->second);
}

bool DisplayPasteboard::setValue(std::string_view value, std::string_view typeIdentifier) {
    if (display_ == Display::none) {
        return false;
    }
    const bool html = typeIdentifier == UTType::html;
    // For example, HTML under X11 runs "xclip -selection clipboard -t text/html", and plain text
    // under Wayland runs just "wl-copy".
    std::vector<std::string> command = {std::string(clipboardProgram(display_))};
    if (display_ == Display::wayland) {
        if (html) {
            command.insert(command.end(), {"--type", "text/html"});
        }
    } else {
        // Without a target xclip offers UTF8_STRING, the plain-text target that X11 programs ask for.
        command.insert(command.end(), {"-selection", "clipboard"});
        if (html) {
            command.insert(command.end(), {"-t", "text/html"});
        }
    }
    auto tool = Subprocess::spawn(
        command, {Subprocess::Stream::pipe, Subprocess::Stream::discard, Subprocess::Stream::discard});
    if (!tool) {
        return false;
    }
    const bool written = tool->writeInput(value);
    // Closing stdin ends the input. Without it, the tool would keep reading and the wait below
    // would not return.
    tool->closeInput();
    // The tool forks a child that keeps serving the selection; the parent ends once it has the value.
    return tool->wait() == 0 && written;
}

}  // namespace quillorchard
