#pragma once

#include "transfer/fasp/Location.h"
#include "transfer/fasp/XferParams.h"

namespace Aspera::FaspManager {

// A job to launch: its source, its destination and its parameters.
struct JobOrder {
    JobOrder(const Location& source, const Location& destination, const XferParams& params)
        : source(source)
        , destination(destination)
        , params(params)
    {
    }

    Location source;
    Location destination;
    XferParams params;
};

} // namespace Aspera::FaspManager
