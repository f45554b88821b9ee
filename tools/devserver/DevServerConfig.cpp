#include "devserver/DevServerConfig.h"

#include "tarndecrypt/DecryptKeyLocation.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The fallback applies only when the value is not an array: an empty array gives an empty list,
// and an item that is not a string becomes an empty one.
QStringList stringList(const QJsonValue& value, const QStringList& fallback)
{
    if (!value.isArray())
        return fallback;
    QStringList list;
    for (const QJsonValue& item : value.toArray())
        list << item.toString();
    return list;
}

// Ids may be written with or without quotes: 1001 and "1001" both give "1001". An empty string
// counts as given and does not bring in the fallback.
QString string(const QJsonObject& object, const char* key, const QString& fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.isString() ? value.toString() : fallback;
}

// Expects a freshly constructed `user`, since organizations are appended to what it holds. Name
// and password are not borrowed from the sample, and the contact name falls back to the user's own
// name.
bool readUser(const QJsonObject& object, DevServerUser& user, QString* error)
{
    const DevServerUser sample = DevServerConfig::sample().users.constFirst();
    user.name = string(object, "name", QString());
    if (user.name.isEmpty()) {
        *error = QStringLiteral("every user needs a \"name\"");
        return false;
    }
    user.password = string(object, "password", QString());
    user.contactId = string(object, "contactId", sample.contactId);
    user.contactName = string(object, "contactName", user.name);
    user.contactListId = string(object, "contactListId", sample.contactListId);
    // An empty array leaves the user without organizations; the sample's are used only when the
    // key is missing or not an array.
    if (object.value(QLatin1String("organizations")).isArray()) {
        for (const QJsonValue& item : object.value(QLatin1String("organizations")).toArray()) {
            const QJsonObject organization = item.toObject();
            user.organizations.append({string(organization, "name", QString()), string(organization, "id", QString())});
        }
    } else {
        user.organizations = sample.organizations;
    }
    user.canUpload = object.value(QLatin1String("canUpload")).toBool(sample.canUpload);
    user.canRelease = object.value(QLatin1String("canRelease")).toBool(sample.canRelease);
    user.useAspera = object.value(QLatin1String("useAspera")).toBool(sample.useAspera);
    user.productType = string(object, "productType", sample.productType);
    user.audioGenres = stringList(object.value(QLatin1String("audioGenres")), sample.audioGenres);
    user.videoGenres = stringList(object.value(QLatin1String("videoGenres")), sample.videoGenres);
    user.locationId = object.value(QLatin1String("locationId")).toInteger(sample.locationId);
    // Without an "aspera" object this is an empty one, so each of the three fields falls back on
    // its own.
    const QJsonObject aspera = object.value(QLatin1String("aspera")).toObject();
    user.asperaHost = string(aspera, "host", sample.asperaHost);
    user.asperaIdentity = string(aspera, "identity", sample.asperaIdentity);
    user.asperaPassphrase = string(aspera, "passphrase", sample.asperaPassphrase);
    return true;
}

} // namespace

// Names are compared exactly, case included, and the first of two equal ones wins. The pointer
// refers into `users`, so it must not be kept across a change to that list; an unknown name gives
// null.
const DevServerUser* DevServerConfig::userNamed(const QString& name) const
{
    for (const DevServerUser& user : users)
        if (user.name == name)
            return &user;
    return nullptr;
}

// Fields not set here keep the defaults of the struct, such as canUpload. readUser() takes the
// first user of this result, so the list must never be empty.
DevServerConfig DevServerConfig::sample()
{
    DevServerUser user;
    user.name = QStringLiteral("sample");
    user.password = QStringLiteral("sample");
    user.contactId = QStringLiteral("1001");
    user.contactName = QStringLiteral("Sample Station");
    user.contactListId = QStringLiteral("2001");
    user.organizations = {{QStringLiteral("Sample Records"), QStringLiteral("2001")},
                          {QStringLiteral("Sample Pictures"), QStringLiteral("2002")}};
    user.audioGenres = {QStringLiteral("Pop & Rock"), QStringLiteral("Jazz"), QStringLiteral("Classical")};
    user.videoGenres = {QStringLiteral("Commercial"), QStringLiteral("Music Video")};
    user.locationId = 7;
    user.asperaHost = QStringLiteral("127.0.0.1");
    user.asperaIdentity = QStringLiteral("sample-aspera");
    user.asperaPassphrase = QStringLiteral("sample-aspera-passphrase");

    DevServerConfig config;
    config.users = {user};
    config.encryptionKeyFile = decryptKeyFilePath();
    return config;
}

bool DevServerConfig::load(const QString& path, DevServerConfig& config, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Text that fails to parse gives a null document, so this one check covers both broken JSON
    // and a root of another kind, such as an array.
    if (!document.isObject()) {
        *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
        return false;
    }
    const QJsonObject root = document.object();
    // Up to here the caller's `config` is untouched; a bad user further down leaves it partly
    // filled, so it should be used only after true is returned.
    config = sample();
    if (root.value(QLatin1String("users")).isArray()) {
        // Listed users replace the sample user instead of joining it, and an empty array leaves no
        // users at all.
        config.users.clear();
        for (const QJsonValue& item : root.value(QLatin1String("users")).toArray()) {
            DevServerUser user;
            if (!readUser(item.toObject(), user, error)) {
                error->prepend(path + QStringLiteral(": "));
                return false;
            }
            config.users.append(user);
        }
    }
    // A value that is not a number keeps the default: "30" in quotes leaves sessionMinutes at 480.
    config.sessionMinutes = root.value(QLatin1String("sessionMinutes")).toInt(config.sessionMinutes);
    config.redeliverySeconds = root.value(QLatin1String("redeliverySeconds")).toInt(config.redeliverySeconds);
    config.encryptionKeyFile = string(root, "encryptionKeyFile", config.encryptionKeyFile);
    return true;
}
