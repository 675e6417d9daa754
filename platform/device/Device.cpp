/*
 * One device for the whole process, built on the first call.
 */
#include "platform/device/Device.hpp"

namespace quillorchard {

Device& Device::current() {
    static Device device;
    return device;
}

}  // namespace quillorchard
