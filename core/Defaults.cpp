#include "core/Defaults.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMutexLocker>
#include <QSettings>
#include <QStandardPaths>

#include <charconv>
#include <cmath>
#include <limits>

// How a value reads when it is not of the type asked for, the way the
// platform's defaults do it:
// - bool: a number is true when it is not zero; a text is true when it is
//   "YES" or "true" in any case, or when its leading number is not zero ("1"
//   and "0.5" are true; "NO", "0", "false" and any other text are false), so
//   that a real number written to the file reads as it did before.
// - integer: true is 1, false 0; a real number is truncated toward zero; a
//   text gives its leading whole number ("180.0" is 180, "abc" is 0).
// - double: true is 1, false 0; a text gives its leading decimal number in
//   the C notation, whatever the user's locale.
// - text: a number gives its decimal form (true "1", false "0").
// - lists, dictionaries and anything else: false, 0, nothing.

namespace {

QMutex standardMutex;
QString standardDomain;
Defaults* standardInstance = nullptr;

bool isUsableDomainName(const QString& domain)
{
    // The domain becomes a file name inside the defaults folder and must stay there.
    return !domain.isEmpty() && !domain.contains(u'/') && !domain.contains(QChar::Null);
}

enum class Kind { Bool, Signed, Unsigned, Real, Text, Other };

Kind kindOf(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return Kind::Signed;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return Kind::Unsigned;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QString:
        return Kind::Text;
    default:
        return Kind::Other;
    }
}

QString realText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

qsizetype skipSpaces(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    return i;
}

qint64 leadingInteger(QStringView text)
{
    qsizetype i = skipSpaces(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    const quint64 limit
        = negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    quint64 magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const quint64 digit = text[i].unicode() - u'0';
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative)
        return magnitude == limit ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
    return qint64(magnitude);
}

double leadingReal(QStringView text)
{
    const QByteArray latin = text.mid(skipSpaces(text)).toLatin1();
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    bool negative = false;
    if (begin != end && (*begin == '-' || *begin == '+'))
        negative = *begin++ == '-';
    // from_chars would also take "inf" and "nan", which are no numbers here.
    if (begin == end || !((*begin >= '0' && *begin <= '9') || *begin == '.'))
        return 0;
    double value = 0;
    if (std::from_chars(begin, end, value, std::chars_format::general).ec != std::errc())
        return 0;
    return negative ? -value : value;
}

bool readBool(const QVariant& value)
{
    switch (kindOf(value)) {
    case Kind::Bool:
        return value.toBool();
    case Kind::Signed:
        return value.toLongLong() != 0;
    case Kind::Unsigned:
        return value.toULongLong() != 0;
    case Kind::Real:
        return value.toDouble() != 0;
    case Kind::Text: {
        const QString text = value.toString().trimmed();
        if (text.compare(u"YES", Qt::CaseInsensitive) == 0 || text.compare(u"true", Qt::CaseInsensitive) == 0)
            return true;
        return leadingReal(text) != 0;
    }
    case Kind::Other:
        break;
    }
    return false;
}

qint64 readInteger(const QVariant& value)
{
    switch (kindOf(value)) {
    case Kind::Bool:
        return value.toBool() ? 1 : 0;
    case Kind::Signed:
        return value.toLongLong();
    case Kind::Unsigned:
        return qint64(value.toULongLong());
    case Kind::Real: {
        // QVariant would round; the platform truncates.
        const double real = value.toDouble();
        if (std::isnan(real))
            return 0;
        if (real >= 0x1p63)
            return std::numeric_limits<qint64>::max();
        if (real <= -0x1p63)
            return std::numeric_limits<qint64>::min();
        return qint64(real);
    }
    case Kind::Text:
        return leadingInteger(value.toString());
    case Kind::Other:
        break;
    }
    return 0;
}

double readReal(const QVariant& value)
{
    switch (kindOf(value)) {
    case Kind::Bool:
        return value.toBool() ? 1 : 0;
    case Kind::Signed:
        return double(value.toLongLong());
    case Kind::Unsigned:
        return double(value.toULongLong());
    case Kind::Real:
        return value.toDouble();
    case Kind::Text:
        return leadingReal(value.toString());
    case Kind::Other:
        break;
    }
    return 0;
}

QString readText(const QVariant& value)
{
    switch (kindOf(value)) {
    case Kind::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Signed:
        return QString::number(value.toLongLong());
    case Kind::Unsigned:
        return QString::number(value.toULongLong());
    case Kind::Real:
        return realText(value.toDouble());
    case Kind::Text:
        return value.toString();
    case Kind::Other:
        break;
    }
    return QString();
}

// The INI file holds numbers and truth values as text, so they are written as
// the text a string read gives (true as "1"): otherwise this process would read
// back a number while every other process reads the text.
// QSettings writes a list of any length but one as a comma-separated line of
// texts, losing its elements' types (and an empty list as nothing at all), so
// every list goes out wrapped in a one-element list, which it writes whole.
QVariant storedForm(const QVariant& value)
{
    switch (kindOf(value)) {
    case Kind::Bool:
    case Kind::Signed:
    case Kind::Unsigned:
    case Kind::Real:
        return readText(value);
    case Kind::Text:
        return value;
    case Kind::Other:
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
    return readBool(objectForKey(key));
}

qint64 Defaults::integerForKey(const QString& key) const
{
    return readInteger(objectForKey(key));
}

double Defaults::doubleForKey(const QString& key) const
{
    return readReal(objectForKey(key));
}

QString Defaults::stringForKey(const QString& key) const
{
    return readText(objectForKey(key));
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
