#pragma once

#include "tarn-receive/ResultFormatter.h"

// "completed NAME -> PATH", "failed NAME: MESSAGE", "cancelled NAME", with
// the control characters of NAME, PATH and MESSAGE written as visible escapes
// (escapedControlCharacters): one line per asset, whatever the service sent.
// (The history's lines are common/HistoryPrinter's.)
class TextResultFormatter : public ResultFormatter {
public:
    QString format(const AssetResult& result) const override;
};
