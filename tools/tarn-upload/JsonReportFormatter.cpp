#include "tarn-upload/JsonReportFormatter.h"

#include "tarn-upload/UploadReport.h"

#include <nlohmann/json.hpp>

namespace {

// Numbers stay numbers; everything else is written as text.
nlohmann::ordered_json valuesObject(const UploadReport::Values& values)
{
    // Created as an object explicitly, so that an empty list of values is written as {} and not as
    // null.
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, value] : values) {
        const int type = value.metaType().id();
        // The stored type decides, not what the text looks like: a text "007" keeps its zeros.
        if (type == QMetaType::Short || type == QMetaType::Int || type == QMetaType::LongLong)
            object[name.toStdString()] = value.toLongLong();
        else
            object[name.toStdString()] = value.toString().toStdString();
    }
    return object;
}

// Each check's verdict: its word, passed or failed (null for a check that
// judges nothing), and its findings with the figures.
nlohmann::ordered_json verdictsArray(const std::vector<QAReportVerdict>& verdicts)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QAReportVerdict& verdict : verdicts) {
        array.push_back({
            {"test", verdict.test},
            {"verdict", verdict.word},
            {"pass", verdict.pass ? nlohmann::ordered_json(*verdict.pass) : nlohmann::ordered_json(nullptr)},
            {"summary", verdict.summary},
            {"details", verdict.details},
        });
    }
    return array;
}

} // namespace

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
            {"probe", valuesObject(asset.probe)},
            {"qa", valuesObject(asset.qa)},
            {"qaVerdicts", verdictsArray(asset.qaVerdicts)},
        });
    }
    nlohmann::ordered_json root{
        {"assets", assets},
        {"committed", report.count(UploadReport::Outcome::Committed)},
        {"imported", report.count(UploadReport::Outcome::Imported)},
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
