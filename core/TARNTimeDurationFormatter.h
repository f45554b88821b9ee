#pragma once

#include "core/DurationFormatter.h"

// A duration field: up to eight digits shown in pairs, 12:34:56:78.
class TARNTimeDurationFormatter : public DurationFormatter {
public:
    TARNTimeDurationFormatter()
        : DurationFormatter(8, {2, 5, 8})
    {
    }
};
