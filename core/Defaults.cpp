#include "core/Defaults.h"

#include "core/Logging.h"
#include "core/VariantValues.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

namespace {

QMutex standardMutex;
QString standardDomain;
Defaults* standardInstance = nullptr;

bool isUsableDomainName(const QString& domain)
{
    // The domain becomes a file name inside the defaults folder and must stay there.
    return !domain.isEmpty() && !domain.contains(u'/') && !domain.contains(QChar::Null);
}

// The INI file holds numbers and truth values as text, so they are written as
// the text a string read gives (true as "1"): otherwise this process would read
// back a number while every other process reads the text.
// QSettings writes a list of any length but one as a comma-separated line of
// texts, losing its elements' types (and an empty list as nothing at all), so
// every list goes out wrapped in a one-element list, which it writes whole.
QVariant storedForm(const QVariant& value)
{
    switch (VariantValues::kindOf(value)) {
    case VariantKind::Bool:
    case VariantKind::Signed:
    case VariantKind::Unsigned:
    case VariantKind::Real:
        return VariantValues::readText(value);
    case VariantKind::Text:
        return value;
    case VariantKind::Other:
        break;
    }
    switch (value.metaType().id()) {
    case QMetaType::QStringList:
    case QMetaType::QVariantList:
        return QVariantList{QVariant(value.toList())};
    case QMetaType::QVariantHash:
        return value.toMap();
    default:
        return value;
    }
}

QVariant readForm(const QVariant& stored)
{
    if (stored.metaType().id() == QMetaType::QVariantList) {
        const QVariantList wrapper = stored.toList();
        if (wrapper.size() == 1 && wrapper.front().metaType().id() == QMetaType::QVariantList)
            return wrapper.front();
    }
    // A comma-separated line written by hand.
    if (stored.metaType().id() == QMetaType::QStringList)
        return stored.toList();
    return stored;
}

QVariant readFromFile(const QString& path, const QString& key)
{
    // A fresh QSettings re-reads the file when another process has changed it.
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(key);
}

} // namespace

Defaults::Defaults(const QString& domain, const QString& folder)
    : m_domain(domain)
    , m_folder(folder.isNull() ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                       + QStringLiteral("/fenwhist")
                               : folder)
{
}

bool Defaults::setApplicationDomain(const QString& domain)
{
    const QMutexLocker locker(&standardMutex);
    if (standardInstance)
        return standardInstance->domain() == domain;
    standardDomain = domain;
    return true;
}

Defaults& Defaults::standardUserDefaults()
{
    const QMutexLocker locker(&standardMutex);
    // Never deleted: it serves until the process ends, also while statics are torn down.
    if (!standardInstance)
        standardInstance = new Defaults(standardDomain.isNull() ? QCoreApplication::applicationName() : standardDomain);
    return *standardInstance;
}

QString Defaults::fileName() const
{
    return filePathForDomain(m_domain);
}

QString Defaults::filePathForDomain(const QString& domain) const
{
    if (!isUsableDomainName(domain))
        return QString();
    return m_folder + u'/' + domain + QStringLiteral(".conf");
}

void Defaults::registerDefaults(const QVariantMap& values)
{
    const QMutexLocker locker(&m_mutex);
    m_registered.insert(values);
}

void Defaults::addSuiteNamed(const QString& domain)
{
    const QMutexLocker locker(&m_mutex);
    if (domain != m_domain && !m_suites.contains(domain) && isUsableDomainName(domain))
        m_suites.append(domain);
}

void Defaults::removeSuiteNamed(const QString& domain)
{
    const QMutexLocker locker(&m_mutex);
    m_suites.removeAll(domain);
}

QStringList Defaults::persistentSearchList() const
{
    const QMutexLocker locker(&m_mutex);
    QStringList domains;
    if (isUsableDomainName(m_domain))
        domains.append(m_domain);
    domains.append(m_suites);
    return domains;
}

QVariant Defaults::objectForKey(const QString& key) const
{
    if (key.isEmpty())
        return QVariant();
    for (const QString& domain : persistentSearchList()) {
        const QVariant stored = readFromFile(filePathForDomain(domain), key);
        if (stored.isValid())
            return readForm(stored);
    }
    const QMutexLocker locker(&m_mutex);
    return m_registered.value(key);
}

bool Defaults::boolForKey(const QString& key) const
{
    return VariantValues::readBool(objectForKey(key));
}

qint64 Defaults::integerForKey(const QString& key) const
{
    return VariantValues::readInteger(objectForKey(key));
}

double Defaults::doubleForKey(const QString& key) const
{
    return VariantValues::readReal(objectForKey(key));
}

QString Defaults::stringForKey(const QString& key) const
{
    return VariantValues::readText(objectForKey(key));
}

QVariantList Defaults::arrayForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    const int type = value.metaType().id();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList ? value.toList() : QVariantList();
}

QStringList Defaults::stringArrayForKey(const QString& key) const
{
    QStringList texts;
    for (const QVariant& element : arrayForKey(key)) {
        if (element.metaType().id() != QMetaType::QString)
            return QStringList();
        texts.append(element.toString());
    }
    return texts;
}

QVariantMap Defaults::dictionaryForKey(const QString& key) const
{
    const QVariant value = objectForKey(key);
    const int type = value.metaType().id();
    return type == QMetaType::QVariantMap || type == QMetaType::QVariantHash ? value.toMap() : QVariantMap();
}

void Defaults::setObject(const QString& key, const QVariant& value)
{
    if (key.isEmpty())
        return;
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const QString path = fileName();
    if (!path.isNull()) {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(key, storedForm(value));
        settings.sync();
        if (settings.status() == QSettings::NoError)
            return;
    }
    tarnLog("Could not write the user default %s of %s", qUtf8Printable(key), qUtf8Printable(m_domain));
}

void Defaults::setBool(const QString& key, bool value)
{
    setObject(key, value);
}

void Defaults::setInteger(const QString& key, qint64 value)
{
    setObject(key, value);
}

void Defaults::setDouble(const QString& key, double value)
{
    setObject(key, value);
}

void Defaults::setString(const QString& key, const QString& value)
{
    setObject(key, value.isNull() ? QVariant() : QVariant(value));
}

void Defaults::removeObjectForKey(const QString& key)
{
    // QSettings::remove with an empty key would empty the whole domain.
    if (key.isEmpty())
        return;
    const QString path = fileName();
    if (!path.isNull()) {
        QSettings settings(path, QSettings::IniFormat);
        settings.remove(key);
        settings.sync();
        if (settings.status() == QSettings::NoError)
            return;
    }
    tarnLog("Could not remove the user default %s of %s", qUtf8Printable(key), qUtf8Printable(m_domain));
}

QVariantMap Defaults::persistentDomainForName(const QString& domain) const
{
    const QString path = filePathForDomain(domain);
    if (path.isNull())
        return QVariantMap();
    const QSettings settings(path, QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : settings.allKeys()) {
        const QVariant stored = settings.value(key);
        if (stored.isValid())
            values.insert(key, readForm(stored));
    }
    return values;
}

bool Defaults::synchronize()
{
    bool fine = !fileName().isNull();
    for (const QString& domain : persistentSearchList()) {
        QSettings settings(filePathForDomain(domain), QSettings::IniFormat);
        settings.sync();
        fine = fine && settings.status() == QSettings::NoError;
    }
    return fine;
}
