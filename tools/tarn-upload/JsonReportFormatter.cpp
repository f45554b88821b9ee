#include "JsonReportFormatter.h"

#include "UploadReport.h"

#include <nlohmann/json.hpp>

QString JsonReportFormatter::format(const UploadReport& report) const
{
    nlohmann::ordered_json assets = nlohmann::ordered_json::array();
    for (const UploadReport::Asset& asset : report.assets) {
        assets.push_back({
            {"name", asset.name.toStdString()},
            {"token", asset.token.toStdString()},
            {"size", asset.size},
            {"md5", asset.md5.toStdString()},
            {"outcome", UploadReport::outcomeName(asset.outcome).toStdString()},
            {"message", asset.message.toStdString()},
        });
    }
    nlohmann::ordered_json root{
        {"assets", assets},
        {"committed", report.count(UploadReport::Outcome::Committed)},
        {"failed", report.count(UploadReport::Outcome::Failed)},
        {"cancelled", report.count(UploadReport::Outcome::Cancelled)},
    };
    if (!report.release.isEmpty())
        root["release"] = report.release.toStdString();
    if (report.uploadSeconds)
        root["uploadSeconds"] = *report.uploadSeconds;
    if (report.transferSeconds)
        root["transferSeconds"] = *report.transferSeconds;
    return QString::fromStdString(root.dump()) + QLatin1Char('\n');
}
