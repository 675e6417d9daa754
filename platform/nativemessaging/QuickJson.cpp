#include "platform/nativemessaging/QuickJson.hpp"

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "platform/nativemessaging/BoundedJson.hpp"
#include "platform/nativemessaging/RepeatedKeys.hpp"

namespace quillorchard {

namespace {

constexpr std::size_t smallTextLength = 16 * 1024;

// Builds the value as the bounded parser does: whole numbers without a minus sign are unsigned, and an
// object's members are appended in order, a repeated key folded once the object is built.
class Converter {
  public:
    // The parsed text's buffer, no longer read once simdjson has parsed it: the first long string is
    // copied into it and moved into the value, so that its pages are not touched for the first time.
    explicit Converter(std::string& spent) : spent_(&spent) {}

    Json converted(simdjson::dom::element element);

  private:
    Json string(std::string_view parsed) {
        // A string's text is never longer than the text it was parsed from.
        if (spent_ != nullptr && parsed.size() >= longString) {
            spent_->assign(parsed);
            return std::move(*std::exchange(spent_, nullptr));
        }
        return std::string(parsed);
    }

    static constexpr std::size_t longString = 1024 * 1024;
    std::string* spent_;
};

Json Converter::converted(simdjson::dom::element element) {
    using Type = simdjson::dom::element_type;
    switch (element.type()) {
        case Type::OBJECT: {
            Json object = Json::object();
            const simdjson::dom::object fields = element.get_object().value_unsafe();
            Json::object_t::Container& members = object.get_ref<Json::object_t&>();
            members.reserve(fields.size());
            for (const simdjson::dom::key_value_pair field : fields) {
                members.emplace_back(std::string(field.key), converted(field.value));
            }
            keepLastValueOfEachKey(object.get_ref<Json::object_t&>());
            return object;
        }
        case Type::ARRAY: {
            Json array = Json::array();
            const simdjson::dom::array elements = element.get_array().value_unsafe();
            auto& values = array.get_ref<Json::array_t&>();
            values.reserve(elements.size());
            for (const simdjson::dom::element value : elements) {
                values.push_back(converted(value));
            }
            return array;
        }
        case Type::STRING:
            return string(element.get_string().value_unsafe());
        case Type::INT64: {
            const std::int64_t number = element.get_int64().value_unsafe();
            return number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(number);
        }
        case Type::UINT64:
            return element.get_uint64().value_unsafe();
        case Type::DOUBLE:
            return element.get_double().value_unsafe();
        case Type::BOOL:
            return element.get_bool().value_unsafe();
        case Type::NULL_VALUE:
            break;
    }
    return nullptr;
}

}  // namespace

std::optional<Json> quicklyParsedJson(std::string& text, const TextMarks& marks) {
    if (marks.mostValues() > maximumMessageValues ||
        (marks.hasMinus && text.find("-0") != std::string::npos)) {
        return std::nullopt;
    }
    // simdjson counts the outermost container as one level, as the bounded parser does. Most requests
    // are small: each thread keeps a parser of their size rather than allocating one per text, while a
    // large text gets a parser of its own, whose memory goes with it.
    thread_local simdjson::dom::parser smallTexts;
    thread_local const bool smallTextsReady =
        smallTexts.allocate(smallTextLength, maximumMessageDepth) == simdjson::SUCCESS;
    std::optional<simdjson::dom::parser> largeText;
    simdjson::dom::parser* parser = &smallTexts;
    if (text.size() > smallTextLength || !smallTextsReady) {
        parser = &largeText.emplace();
        if (parser->allocate(text.size(), maximumMessageDepth) != simdjson::SUCCESS) {
            return std::nullopt;
        }
    }
    const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
    simdjson::dom::element root;
    if (parser->parse(text.data(), text.size(), !padded).get(root) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return Converter(text).converted(root);
}

}  // namespace quillorchard
