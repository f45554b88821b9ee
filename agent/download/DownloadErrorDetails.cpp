#include "download/DownloadErrorDetails.h"

#include "core/ApplicationBundle.h"
#include "core/Localization.h"
#include "core/Logging.h"

#include <QFile>

#include <kainjow/mustache.hpp>

namespace DownloadErrorDetails {

QString render(const QString& pageTemplate, const std::vector<TARNDownloadError>& errors, const QString& title)
{
    using kainjow::mustache::data;
    data rows{data::type::list};
    for (const TARNDownloadError& error : errors) {
        data row;
        row.set("asset", (error.asset ? error.asset->localFileName() : QString()).toStdString());
        row.set("error",
                QStringLiteral("%1 %2: %3")
                    .arg(error.domain)
                    .arg(error.code)
                    .arg(error.description.trimmed())
                    .toStdString());
        row.set("type", error.type.toStdString());
        row.set("reason", error.reason.toStdString());
        rows.push_back(row);
    }
    data context;
    context.set("errors", rows);
    context.set("title", title.toStdString());
    kainjow::mustache::mustache page(pageTemplate.toStdString());
    const std::string html = page.render(context);
    if (!page.is_valid()) {
        tarnLog("The error details template cannot be read: %s", page.error_message().c_str());
        return {};
    }
    return QString::fromStdString(html);
}

QString render(const ApplicationBundle& bundle, const std::vector<TARNDownloadError>& errors)
{
    const QString templatePath = bundle.pathForResource(QStringLiteral("error_details.html"));
    QFile file(templatePath);
    if (templatePath.isNull() || !file.open(QIODevice::ReadOnly)) {
        tarnLogLine(QStringLiteral("The error details template error_details.html is missing"));
        return {};
    }
    return render(QString::fromUtf8(file.readAll()), errors, tarnLocalizedString(QStringLiteral("ErrorDetailsTitle")));
}

} // namespace DownloadErrorDetails
