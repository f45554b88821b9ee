#pragma once

#include "tarn-upload/ReportFormatter.h"

// One line per file: "committed NAME (MD5 …, N bytes)", "failed NAME:
// MESSAGE" or "cancelled NAME: MESSAGE".
class TextReportFormatter : public ReportFormatter {
public:
    QString format(const UploadReport& report) const override;
};
