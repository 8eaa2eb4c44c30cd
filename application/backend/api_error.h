#pragma once

#include "platform/errors.h"

// Raised only by the current-user check on an HTTP 401 answer; the boot gate clears the stored
// session on it.
class ApiUnauthorizedException : public AppError {
public:
    using AppError::AppError;
};
