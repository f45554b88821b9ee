#pragma once

#include <QString>

struct AssetResult;

// Turns one asset's result into its line on standard output.
class ResultFormatter {
public:
    virtual ~ResultFormatter() = default;
    // One line, ending in a line break.
    virtual QString format(const AssetResult& result) const = 0;
};
