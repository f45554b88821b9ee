#include "ApplicationBundle.h"

#include "Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace {

QVariant toVariant(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return QVariant::fromValue<qulonglong>(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    case PLIST_STRING: {
        char* value = nullptr;
        plist_get_string_val(node, &value);
        const QString text = QString::fromUtf8(value);
        free(value);
        return text;
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        const QByteArray bytes(value, static_cast<qsizetype>(length));
        free(value);
        return bytes;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i)
            list.append(toVariant(plist_array_get_item(node, i)));
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iterator, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value));
            free(key);
        }
        free(iterator);
        return map;
    }
    default:
        return {};
    }
}

} // namespace

ApplicationBundle::ApplicationBundle(const QString& resourcesPath)
    : resources(resourcesPath)
{
}

ApplicationBundle ApplicationBundle::mainBundle()
{
    const QString configured = qEnvironmentVariable("TARN_RESOURCES_DIR");
    if (!configured.isEmpty())
        return ApplicationBundle(configured);
    return ApplicationBundle(QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tarn/")
                                             + QCoreApplication::applicationName()));
}

QString ApplicationBundle::pathForResource(const QString& name) const
{
    const QString path = QDir(resources).filePath(name);
    return QFileInfo::exists(path) ? path : QString();
}

QVariantMap ApplicationBundle::infoDictionary() const
{
    return readPropertyList(QDir(resources).filePath(QStringLiteral("Info.plist")));
}

QVariant ApplicationBundle::objectForInfoDictionaryKey(const QString& key) const
{
    return infoDictionary().value(key);
}

QString ApplicationBundle::logFilePath(const QString& homePath) const
{
    const QString relative = objectForInfoDictionaryKey(QStringLiteral("TARNAppLogFile")).toString();
    if (relative.isEmpty() || QDir::isAbsolutePath(relative))
        return {};
    const QString home = QDir::cleanPath(homePath);
    const QString path = QDir::cleanPath(home + QLatin1Char('/') + relative);
    if (!path.startsWith(home + QLatin1Char('/')))
        return {};
    return path;
}

QVariantMap ApplicationBundle::readPropertyList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        tarnLog("Cannot read the property list %s", qUtf8Printable(path));
        return {};
    }
    const std::unique_ptr<void, decltype(&plist_free)> owner(root, &plist_free);
    if (plist_get_node_type(root) != PLIST_DICT)
        return {};
    return toVariant(root).toMap();
}
