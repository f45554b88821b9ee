#pragma once

#include <QString>

struct UploadReport;

// Turns a run's report into what goes to standard output.
class ReportFormatter {
public:
    virtual ~ReportFormatter() = default;
    virtual QString format(const UploadReport& report) const = 0;
};
