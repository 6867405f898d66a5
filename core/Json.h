#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tidbin {

// JSON values keep the order their members were written in.
using Json = nlohmann::ordered_json;

// Thrown by the fromJson functions when a required member is missing or has the wrong type.
// Nothing is half-built: a decoding either returns a whole value or throws.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace tidbin
