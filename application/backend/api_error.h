#pragma once

#include "platform/errors.h"

// Raised only by the current-user check on an HTTP 401 answer; the boot gate clears the stored
// session on it.
class ApiUnauthorizedException : public AppError {
public:
    using AppError::AppError;
};

// A reply with a success status whose body could not be read (cut short, or not the JSON it should
// be): the request reached the server, and what the server did with it is not known.
class UnreadableReplyError : public AppError {
public:
    using AppError::AppError;
};
