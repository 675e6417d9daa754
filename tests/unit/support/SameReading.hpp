#pragma once

#include <algorithm>

#include "platform/values/Json.hpp"

namespace quillorchard {

// Whether the client's value of a text is nlohmann's: the same values of the same types all the way down,
// keys in the same order (5 unsigned and 5 signed compare equal in nlohmann, but are different readings).
// simdjson keeps no sign for a whole zero, so "-0" reads as an unsigned zero where nlohmann has a signed one.
inline bool sameReading(const Json& ours, const Json& nlohmanns) {
    if (ours.type() != nlohmanns.type()) {
        return ours.is_number_unsigned() && nlohmanns.is_number_integer() && ours == 0 && nlohmanns == 0;
    }
    if (ours.is_object()) {
        if (ours.size() != nlohmanns.size()) {
            return false;
        }
        for (auto left = ours.begin(), right = nlohmanns.begin(); left != ours.end(); ++left, ++right) {
            if (left.key() != right.key() || !sameReading(*left, *right)) {
                return false;
            }
        }
        return true;
    }
    if (ours.is_array()) {
        return ours.size() == nlohmanns.size() &&
               std::equal(ours.begin(), ours.end(), nlohmanns.begin(), sameReading);
    }
    return ours == nlohmanns;
}

}  // namespace quillorchard
