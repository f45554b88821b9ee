#include "tarn-upload/DictionaryFile.h"

#include "core/PropertyList.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<QVariantMap> DictionaryFile::read(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.trimmed().startsWith('{')) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
        if (!document.isObject()) {
            *error = QStringLiteral("not a JSON object (%1 at offset %2)")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
            return std::nullopt;
        }
        return document.object().toVariantMap();
    }
    QString problem;
    const PropertyList::Node root = PropertyList::parse(bytes, &problem);
    if (!root) {
        *error = QStringLiteral("neither a JSON object nor a property list (%1)").arg(problem);
        return std::nullopt;
    }
    const QVariant value = PropertyList::toVariant(root.get());
    if (value.metaType().id() != QMetaType::QVariantMap) {
        *error = QStringLiteral("the property list does not hold a dictionary");
        return std::nullopt;
    }
    return value.toMap();
}
