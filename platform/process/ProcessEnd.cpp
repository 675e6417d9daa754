#include "platform/process/ProcessEnd.hpp"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quillorchard {

void endProcess(int status) {
#if defined(__SANITIZE_ADDRESS__)
    // The leak check that exit would run is skipped along with the destructors.
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

}  // namespace quillorchard
