/*
 * Parses a message in up to three passes. A fast parser goes first. If it gives nothing, a SAX
 * pass counts only values and nesting against the limits, so a message over a limit is refused
 * before any of it is built. Only then does a SAX pass build the value: strings are moved in, and
 * repeated keys are folded as each object closes.
 */
#include "platform/nativemessaging/BoundedJson.hpp"

#include <optional>
#include <vector>

#include "platform/nativemessaging/QuickJson.hpp"
#include "platform/nativemessaging/RepeatedKeys.hpp"

namespace quillorchard {

namespace {

// The first pass: stops at the first value past a limit.
class ValueCounter {
  public:
    std::optional<JsonRefusal> refusal;

    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(Json::number_integer_t) { return value(); }
    bool number_unsigned(Json::number_unsigned_t) { return value(); }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value(); }
    bool string(Json::string_t&) { return value(); }
    bool binary(Json::binary_t&) { return value(); }
    // A container counts as a value as well as a level: "[[1]]" reaches depth 2 and 3 values.
    bool start_object(std::size_t) { return open(); }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) {
        // Any syntax error gives the common not-JSON refusal.
        refusal = notJson;
        return false;
    }

  private:
    bool value() {
        // Incremented before comparing, so exactly the limit is allowed and the first value past
        // it stops the parse.
        if (++values_ > maximumMessageValues) {
            refusal = JsonRefusal{"more than " + std::to_string(maximumMessageValues) + " values",
                                  "message has too many values"};
            return false;
        }
        return true;
    }
    bool open() {
        if (++depth_ > maximumMessageDepth) {
            refusal = JsonRefusal{"nested too deeply", "message too deeply nested"};
            return false;
        }
        return value();
    }
    bool close() {
        // Depth unwinds on close, so siblings do not add up: "[[],[]]" peaks at depth 2.
        --depth_;
        return true;
    }

    std::size_t values_ = 0;
    std::size_t depth_ = 0;
};

// The second pass. Members are appended without looking up their keys (a lookup in an ordered object
// is linear, which a hostile object of many keys would turn quadratic); repeated keys are folded when
// the object ends.
class MovingBuilder {
  public:
    Json root;

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return add(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return add(value); }
    bool string(Json::string_t& value) { return add(std::move(value)); }
    // Returning false here stops the parse as soon as a binary value is reported.
    bool binary(Json::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool key(Json::string_t& key) {
        key_ = std::move(key);
        return true;
    }
    bool end_object() {
        // Folding once per object keeps each member append constant-time, however often a key
        // repeats.
        keepLastValueOfEachKey(open_.back()->get_ref<Json::object_t&>());
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) { return false; }

  private:
    template <typename Value>
    Json* place(Value&& value) {
        if (open_.empty()) {
            // The first value has no open parent and becomes the root.
            root = Json(std::forward<Value>(value));
            return &root;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            return &parent.get_ref<Json::array_t&>().emplace_back(std::forward<Value>(value));
        }
        Json::object_t::Container& members = parent.get_ref<Json::object_t&>();
        // key_ was set by the key event just before this value; moving it out leaves it for the
        // next key to set.
        return &members.emplace_back(std::move(key_), Json(std::forward<Value>(value))).second;
    }
    template <typename Value>
    bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }
    bool open(Json container) {
        // The container is placed in its parent first; later values go into that stored copy
        // through this pointer.
        open_.push_back(place(std::move(container)));
        return true;
    }

    // The containers still open, innermost last. Only the innermost grows, so the pointers stay valid.
    std::vector<Json*> open_;
    std::string key_;
};

}  // namespace

std::variant<Json, JsonRefusal> parseBoundedJson(std::string text, const TextMarks& marks) {
    if (std::optional<Json> value = quicklyParsedJson(text, marks)) {
        return std::move(*value);
    }
    ValueCounter counter;
    if (!Json::sax_parse(text, &counter)) {
        return counter.refusal.value_or(notJson);
    }
    MovingBuilder builder;
    if (!Json::sax_parse(text, &builder)) {
        return notJson;
    }
    return std::move(builder.root);
}

}  // namespace quillorchard
