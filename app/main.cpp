#include "app/AppManifest.hpp"

int main(int argc, char** argv) {
    return quillorchard::ui::applicationMain(argc, argv, quillorchard::appManifest());
}
