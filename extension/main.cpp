/*
 * Hands one handler and the command-line arguments to the extension entry point.
 */
#include "extension/SafariWebExtensionHandler.hpp"
#include "platform/extension/ExtensionMain.hpp"

int main(int argc, char** argv) {
    quillorchard::SafariWebExtensionHandler handler;
    quillorchard::extensionMain(argc, argv, handler);
}
