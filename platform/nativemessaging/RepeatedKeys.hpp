#pragma once

#include "platform/values/Json.hpp"

namespace quillorchard {

// An object whose text named a key twice keeps the key where it first appeared, with its last value, as
// its members are appended without looking their keys up.
void keepLastValueOfEachKey(Json::object_t& object);

}  // namespace quillorchard
