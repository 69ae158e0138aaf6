#pragma once

#include <string>

namespace orvanel {

// Thrown when a CAN frame's fields do not fit the wire format.
class OverflowException {
public:
    explicit OverflowException(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

}  // namespace orvanel
