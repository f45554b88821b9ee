#pragma once

#include "tarn-receive/ResultFormatter.h"

// "completed NAME -> PATH", "failed NAME: MESSAGE", "cancelled NAME", with
// the control characters of NAME, PATH and MESSAGE written as visible escapes
// (escapedControlCharacters): one line per asset, whatever the service sent.
// A history entry reads "WHEN completed NAME from FROM -> PATH, BYTES bytes,
// SECONDS s" or "WHEN failed NAME from FROM: MESSAGE, ...", escaped alike.
class TextResultFormatter : public ResultFormatter {
public:
    QString format(const AssetResult& result) const override;
    QString formatHistoryEntry(const TransferHistoryEntry& entry) const override;
};
