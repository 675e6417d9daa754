/*
 * Typed lookups into a JSON dictionary. Each reader finds its entry through one shared helper,
 * which treats a non-object as having no keys, and accepts the value only when it has the wanted
 * type. A missing value and a mistyped one both come back as no value, or as an empty dictionary
 * from the dictionary readers.
 */
#include "platform/values/TypedReads.hpp"

#include <limits>

namespace quillorchard {

namespace {

// Returns null both when the container is not an object and when the key is missing, so callers
// need not tell the two cases apart.
const Json* entry(const Json& dictionary, std::string_view key) {
    if (!dictionary.is_object()) {
        return nullptr;
    }
    const auto found = dictionary.find(key);
    return found == dictionary.end() ? nullptr : &*found;
}

}  // namespace

std::optional<std::string> readText(const Json& dictionary, std::string_view key) {
    const Json* value = entry(dictionary, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<std::string_view> readTextInPlace(const Json& dictionary, std::string_view key) {
    const Json* value = entry(dictionary, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get_ref<const std::string&>();
}

std::optional<std::int64_t> readWholeNumber(const Json& dictionary, std::string_view key) {
    const Json* value = entry(dictionary, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Signed integers come straight through. Unsigned ones are accepted up to INT64_MAX, so
    // 9223372036854775807 reads but 9223372036854775808 gives no value. Floating numbers such as
    // 5.5 match neither branch.
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

std::optional<bool> readBoolean(const Json& dictionary, std::string_view key) {
    const Json* value = entry(dictionary, key);
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

const Json& readDictionary(const Json& dictionary, std::string_view key) {
    // One shared, immutable empty object lets a reference be returned for absent entries without
    // allocating.
    static const Json empty = Json::object();
    const Json* value = entry(dictionary, key);
    if (value == nullptr || !value->is_object()) {
        return empty;
    }
    return *value;
}

Json takeDictionary(Json& dictionary, std::string_view key) {
    if (!dictionary.is_object()) {
        return Json::object();
    }
    const auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->is_object()) {
        return Json::object();
    }
    // Only an object entry is moved out; a missing or non-object entry is left untouched and a
    // fresh empty object is returned.
    return std::move(*found);
}

}  // namespace quillorchard
