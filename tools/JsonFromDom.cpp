#include "tools/JsonFromDom.hpp"

#include <cstdint>
#include <string>

namespace quillorchard {

namespace {

// Visits values in the order the text writes them, so strings are met in the order they were counted.
class DomConverter {
  public:
    explicit DomConverter(std::vector<SetAsideString>& setAside) : setAside_(setAside) {}

    Json convert(simdjson::dom::element value) {
        using Type = simdjson::dom::element_type;
        switch (value.type()) {
            case Type::OBJECT: {
                Json object = Json::object();
                const simdjson::dom::object fields = value.get_object().value_unsafe();
                // Growing would copy the members before it, large ones included: their keys cannot be moved.
                object.get_ref<Json::object_t&>().reserve(fields.size());
                for (const simdjson::dom::key_value_pair field : fields) {
                    std::string key = string(field.key);
                    // Assigning through the key keeps a repeated key where it first stood.
                    object[std::move(key)] = convert(field.value);
                }
                return object;
            }
            case Type::ARRAY: {
                Json array = Json::array();
                auto& elements = array.get_ref<Json::array_t&>();
                const simdjson::dom::array values = value.get_array().value_unsafe();
                for (const simdjson::dom::element element : values) {
                    elements.push_back(convert(element));
                }
                return array;
            }
            case Type::STRING:
                return string(value.get_string().value_unsafe());
            case Type::INT64: {
                const std::int64_t number = value.get_int64().value_unsafe();
                // nlohmann reads every whole number without a minus sign as unsigned.
                return number >= 0 ? Json(static_cast<std::uint64_t>(number)) : Json(number);
            }
            case Type::UINT64:
                return value.get_uint64().value_unsafe();
            case Type::DOUBLE:
                return value.get_double().value_unsafe();
            case Type::BOOL:
                return value.get_bool().value_unsafe();
            case Type::NULL_VALUE:
                return nullptr;
        }
        return nullptr;
    }

  private:
    std::string string(std::string_view parsed) {
        const std::size_t ordinal = stringsSeen_++;
        if (next_ < setAside_.size() && setAside_[next_].ordinal == ordinal) {
            return std::move(setAside_[next_++].content);
        }
        return std::string(parsed);
    }

    std::vector<SetAsideString>& setAside_;
    std::size_t next_ = 0;
    std::size_t stringsSeen_ = 0;
};

}  // namespace

Json jsonFromDom(simdjson::dom::element value) {
    std::vector<SetAsideString> none;
    return DomConverter(none).convert(value);
}

Json jsonFromDom(simdjson::dom::element value, std::vector<SetAsideString>& setAside) {
    return DomConverter(setAside).convert(value);
}

}  // namespace quillorchard
