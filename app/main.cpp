/*
 * Hands the command line and the app's manifest to the platform's application entry.
 */
#include "app/AppManifest.hpp"

int main(int argc, char** argv) {
    quillorchard::ui::applicationMain(argc, argv, quillorchard::appManifest());
}
