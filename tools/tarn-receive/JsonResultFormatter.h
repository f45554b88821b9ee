#pragma once

#include "tarn-receive/ResultFormatter.h"

// One JSON object on one line: "name", "type", "bytes", "resumedFrom",
// "md5", "path", "outcome", "message" and, when measured, "transferSeconds".
class JsonResultFormatter : public ResultFormatter {
public:
    QString format(const AssetResult& result) const override;
};
