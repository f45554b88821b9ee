#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// One account of the stand-in: what the configuration reply tells the agent
// about it, and the password its login page checks.
struct DevServerUser {
    struct Organization {
        QString name;
        QString id;
    };

    QString name;
    QString password;
    QString contactId;
    QString contactName;
    QString contactListId;
    QList<Organization> organizations;
    bool canUpload = true;
    bool canRelease = false;
    bool useAspera = false;
    // "1" and "2" the two awards editions, "3" advertising, "4" music.
    QString productType = QStringLiteral("4");
    QStringList audioGenres;
    QStringList videoGenres;
    qint64 locationId = 0;
    QString asperaHost;
    QString asperaIdentity;
    QString asperaPassphrase;
};

// What the stand-in serves and how it behaves, read from a small JSON file;
// every value has a default, and without a file one sample user exists.
struct DevServerConfig {
    QList<DevServerUser> users;
    // How long a signed-in agent token stays valid.
    int sessionMinutes = 480;
    // How long a delivery reported failed or cancelled is held back before it
    // is offered again, so that an agent does not fetch a broken delivery in a
    // loop.
    int redeliverySeconds = 60;
    // The key that encrypts deliveries marked so; the decrypt tool's key by
    // default.
    QString encryptionKeyFile;

    const DevServerUser* userNamed(const QString& name) const;

    // The built-in configuration: one sample user, "sample" with the password
    // "sample", who may upload and download.
    static DevServerConfig sample();

    // Reads `path`; keys left out keep the sample's values, and a file without
    // "users" keeps the sample user. False with `error` set when the file
    // cannot be read or is not the expected JSON.
    static bool load(const QString& path, DevServerConfig& config, QString* error);
};
