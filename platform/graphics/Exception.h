#pragma once
// The one exception family of the program: every error carries a fixed message text.

#include <exception>
#include <string>

namespace mirvane {

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const std::string& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

}  // namespace mirvane
