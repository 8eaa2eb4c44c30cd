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

// Whether a request that failed with `error` may have been carried out all the same: its reply was
// unreadable, it timed out, or its connection broke once the request was out. A refusal in words, a
// status, and a connection that was never made leave nothing done; sending again after those makes
// no second copy, after these it may.
inline bool mayHaveReachedServer(const std::exception& error)
{
    if (dynamic_cast<const UnreadableReplyError*>(&error)) {
        return true;
    }
    const auto* transport = dynamic_cast<const TransportError*>(&error);
    if (!transport || dynamic_cast<const UnsentRequestError*>(&error)) {
        return false;
    }
    if (dynamic_cast<const TimeoutError*>(&error)) {
        return true;
    }
    // By the kind the network layer reported (refused, unknown host, failed handshake, no
    // network, the proxy unreachable or asking for credentials: no connection made). A failure
    // it did not report came with a reply that could not be taken, after sending.
    const auto kind = transport->networkError();
    return !kind || !failedBeforeSending(*kind);
}
