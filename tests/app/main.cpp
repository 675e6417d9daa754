#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

// Runs under xvfb-run and dbus-run-session. GLib reads the XDG folders once, so the desktop's folders
// for URL handlers are set before GTK starts; tests put handlers into them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::string pattern = (std::filesystem::temp_directory_path() / "quillorchard-desktop-XXXXXX").string();
    const std::filesystem::path desktop = mkdtemp(pattern.data());
    std::filesystem::create_directories(desktop / "data" / "applications");
    std::filesystem::create_directories(desktop / "config");
    setenv("QUILLORCHARD_TEST_DESKTOP", desktop.c_str(), 1);
    // The system's folders stay: WebKit needs the MIME database to know a page from a download.
    const char* system = getenv("XDG_DATA_DIRS");
    setenv("XDG_DATA_DIRS",
           ((desktop / "data").string() + ":" + (system ? system : "/usr/local/share:/usr/share")).c_str(),
           1);
    setenv("XDG_CONFIG_HOME", (desktop / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (desktop / "cache").c_str(), 1);
    // Accessibility would start a bus of its own per test run; nothing here reads it.
    setenv("GTK_A11Y", "none", 1);
    gtk_init();
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(desktop);
    return status;
}
