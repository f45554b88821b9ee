#pragma once

#include <stdexcept>
#include <string>

// Raised by an operation every transport must provide when the one in use
// does not ("Called: -(void)pauseUpload"). It marks a programming fault, not a
// failed upload, and is caught only at the boundary that offered the command.
class CallingAnAbstractMethodException : public std::logic_error {
public:
    explicit CallingAnAbstractMethodException(const std::string& reason)
        : std::logic_error(reason)
    {
    }
    static constexpr const char* name = "CallingAnAbstractMethodException";
};
