#include "qa/VideoQAReportFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

QString videoQAReportPagePath(const QString& tempDirectory, const QString& finalFilePath)
{
    // Without the private folder a page has no place: never the working folder.
    if (tempDirectory.isEmpty())
        return {};
    // Named by the copy's whole path, so that no file name can climb out of
    // the folder and two copies of one name never share a page.
    const QByteArray key = QCryptographicHash::hash(finalFilePath.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(tempDirectory)
        .filePath(QStringLiteral("qa-reports/") + QString::fromLatin1(key) + QStringLiteral(".html"));
}

bool writeVideoQAReportPage(const QString& path, const std::string& html, QString* error)
{
    if (path.isEmpty()) {
        *error = QStringLiteral("there is no private temporary folder");
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make %1").arg(folder);
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(html.data(), qint64(html.size())) != qint64(html.size()) || !file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
