#pragma once

#include "core/UrlError.h"
#include "core/UrlResponse.h"

#include <QByteArray>

#include <optional>

// The outcome of one request.
struct UrlReply {
    // Null exactly when the request failed; an answer without content is empty, not null.
    QByteArray body;
    // Present when the server answered, also alongside an error when the
    // transfer broke after the status line.
    std::optional<UrlResponse> response;
    std::optional<UrlError> error;
};
