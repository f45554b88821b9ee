#pragma once

#include <QString>

struct AssetResult;
struct TransferHistoryEntry;

// Turns one asset's result into its line on standard output.
class ResultFormatter {
public:
    virtual ~ResultFormatter() = default;
    // One line, ending in a line break.
    virtual QString format(const AssetResult& result) const = 0;
    // One line for one entry of the history of deliveries (--history).
    virtual QString formatHistoryEntry(const TransferHistoryEntry& entry) const = 0;
};
