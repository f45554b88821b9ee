#pragma once

#include "core/DurationFormatter.h"

// An asset length field: up to four digits shown as two pairs, 12:34.
class TARNAssetLengthFormatter : public DurationFormatter {
public:
    TARNAssetLengthFormatter()
        : DurationFormatter(4, {2})
    {
    }
};
