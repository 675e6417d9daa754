#include "tools/JsonFromDom.hpp"

#include <cstdint>
#include <string>

namespace quillorchard {

Json jsonFromDom(simdjson::dom::element value) {
    using Type = simdjson::dom::element_type;
    switch (value.type()) {
        case Type::OBJECT: {
            Json object = Json::object();
            const simdjson::dom::object fields = value.get_object().value_unsafe();
            // Growing would copy the members before it, large ones included: their keys cannot be moved.
            object.get_ref<Json::object_t&>().reserve(fields.size());
            for (const simdjson::dom::key_value_pair field : fields) {
                // Assigning through the key keeps a repeated key where it first stood.
                object[std::string(field.key)] = jsonFromDom(field.value);
            }
            return object;
        }
        case Type::ARRAY: {
            Json array = Json::array();
            auto& elements = array.get_ref<Json::array_t&>();
            const simdjson::dom::array values = value.get_array().value_unsafe();
            for (const simdjson::dom::element element : values) {
                elements.push_back(jsonFromDom(element));
            }
            return array;
        }
        case Type::STRING:
            return std::string(value.get_string().value_unsafe());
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

}  // namespace quillorchard
