#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace tidbin {

// JSON values keep the order their members were written in. Strings are kept as the bytes
// they were given; dump() throws nlohmann's type_error 316 for a string that is not UTF-8
// (a path can be any bytes) unless it is given an error handler such as
// error_handler_t::replace.
using Json = nlohmann::ordered_json;

// Thrown by the fromJson functions when a required member is missing or has the wrong type.
// Nothing is half-built: a decoding either returns a whole value or throws.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Thrown by the toJson functions for a value JSON cannot hold (an infinite or not-a-number
// double). The writer would silently put null there, which no reader accepts.
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The member `key` of `object`. Throws DecodeError when `object` is not an object or lacks it.
inline const Json& requireMember(const Json& object, const char* key) {
    if (!object.is_object())
        throw DecodeError(std::string("not an object where \"") + key + "\" was expected");
    auto it = object.find(key);
    if (it == object.end()) throw DecodeError(std::string("missing \"") + key + "\"");
    return *it;
}

// A JSON string. Throws DecodeError for any other type.
inline std::string stringFromJson(const Json& json, const char* what) {
    if (!json.is_string()) throw DecodeError(std::string("\"") + what + "\" is not a string");
    return json.get<std::string>();
}

// A JSON number (integer or not) as a double. Throws DecodeError for any other type.
inline double doubleFromJson(const Json& json, const char* what) {
    if (!json.is_number()) throw DecodeError(std::string("\"") + what + "\" is not a number");
    return json.get<double>();
}

// A JSON number that names a signed 64-bit integer (2.0 and 1e3 do, 1.5 and 2^63 do not).
// Throws DecodeError otherwise.
inline int64_t int64FromJson(const Json& json, const char* what) {
    if (json.is_number_unsigned()) {
        if (json.get<uint64_t>() <= uint64_t(std::numeric_limits<int64_t>::max()))
            return int64_t(json.get<uint64_t>());
    } else if (json.is_number_integer()) {
        return json.get<int64_t>();
    } else if (json.is_number_float()) {
        double value = json.get<double>();
        if (value == std::trunc(value) && value >= -0x1p63 && value < 0x1p63) return int64_t(value);
    }
    throw DecodeError(std::string("\"") + what + "\" is not a 64-bit integer");
}

// A finite double as a JSON number, written in shortest round-trip form. Throws EncodeError
// for infinities and not-a-number.
inline Json numberToJson(double value, const char* what) {
    if (!std::isfinite(value))
        throw EncodeError(std::string("\"") + what + "\" is not a finite number");
    return value;
}

} // namespace tidbin
