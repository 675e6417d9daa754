#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillorchard {

// Type identifiers of pasteboard values.
struct UTType {
    static constexpr std::string_view html = "public.html";
    static constexpr std::string_view plainText = "public.plain-text";
};

class Pasteboard {
  public:
    virtual ~Pasteboard() = default;

    // Replaces what the pasteboard holds with one value of the given type. False when the system
    // clipboard could not take it.
    virtual bool setValue(std::string_view value, std::string_view typeIdentifier) = 0;

    // The system clipboard: wl-copy under Wayland, xclip under X11; one that takes nothing when there
    // is no display server.
    static std::shared_ptr<Pasteboard> general();
    // Tests put a pasteboard of their own in its place; nullptr chooses again from the environment.
    static void setGeneral(std::shared_ptr<Pasteboard> pasteboard);
};

// Holds its value in this process.
class ProcessPasteboard final : public Pasteboard {
  public:
    bool setValue(std::string_view value, std::string_view typeIdentifier) override;
    std::optional<std::string> value(std::string_view typeIdentifier) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
};

// Hands the value to the display server's clipboard tool, spawned without a shell with the value on
// its stdin. HTML is offered as text/html, everything else as plain UTF-8 text. Without a display
// server there is no clipboard that other programs could paste from, so nothing is taken.
class DisplayPasteboard final : public Pasteboard {
  public:
    enum class Display { none, wayland, x11 };

    explicit DisplayPasteboard(Display display) : display_(display) {}
    bool setValue(std::string_view value, std::string_view typeIdentifier) override;

    // The display server the environment names: WAYLAND_DISPLAY first, then DISPLAY.
    static Display displayOfEnvironment();
    // The program that hands values to the display server's clipboard; empty for none.
    static std::string_view clipboardProgram(Display display);

  private:
    Display display_;
};

}  // namespace quillorchard
