#include "platform/nativemessaging/RepeatedKeys.hpp"

#include <algorithm>
#include <numeric>
#include <vector>

namespace quillorchard {

namespace {

using Members = Json::object_t::Container;

// Up to this many members, pairs are compared rather than keys sorted: nearly every message's objects are
// this small and repeat no key.
constexpr std::size_t fewMembers = 8;

bool repeatsAKey(const Members& members) {
    for (std::size_t i = 1; i < members.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (members[i].first == members[j].first) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

void keepLastValueOfEachKey(Json::object_t& object) {
    Members& members = object;
    if (members.size() < 2 || (members.size() <= fewMembers && !repeatsAKey(members))) {
        return;
    }
    std::vector<std::size_t> byKey(members.size());
    std::iota(byKey.begin(), byKey.end(), 0);
    std::stable_sort(byKey.begin(), byKey.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].first < members[b].first; });
    std::vector<bool> dropped(members.size(), false);
    bool anyDropped = false;
    for (std::size_t run = 0; run < byKey.size();) {
        std::size_t end = run + 1;
        while (end < byKey.size() && members[byKey[end]].first == members[byKey[run]].first) {
            dropped[byKey[end++]] = true;
            anyDropped = true;
        }
        if (end - run > 1) {
            members[byKey[run]].second = std::move(members[byKey[end - 1]].second);
        }
        run = end;
    }
    if (!anyDropped) {
        return;
    }
    Members kept;
    kept.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (!dropped[i]) {
            // Keys are const in place, so the few kept ones are copied.
            kept.emplace_back(members[i].first, std::move(members[i].second));
        }
    }
    members.swap(kept);
}

}  // namespace quillorchard
