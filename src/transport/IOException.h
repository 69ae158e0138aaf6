#pragma once

#include <string>

namespace orvanel {

// A failure of the transport client, with the text the user is shown.
class IOException {
public:
    explicit IOException(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const { return message_; }

private:
    std::string message_;
};

}  // namespace orvanel
