#pragma once

#include "tarn-upload/ReportFormatter.h"

// One JSON object: {"assets": [{"name", "token", "size", "md5", "outcome",
// "message"}], "committed": n, "failed": n, "cancelled": n}, with "release",
// "uploadSeconds" and "transferSeconds" when known.
class JsonReportFormatter : public ReportFormatter {
public:
    QString format(const UploadReport& report) const override;
};
