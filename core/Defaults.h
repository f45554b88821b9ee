#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// The user defaults of one application: a persistent domain of its own, the
// persistent domains of other applications added as suites, and an in-memory
// registration domain of initial values, searched in that order.
//
// Every persistent domain is an INI file "<domain>.conf" in one folder (by
// default "fenwhist" under the XDG config folder). Writes reach the file at
// once, and every read sees what another process wrote last, so a value is
// always read at the moment it is used, never kept.
//
// Safe to use from several threads.
class Defaults {
public:
    // A null `folder` means "fenwhist" under the XDG config folder.
    explicit Defaults(const QString& domain, const QString& folder = QString());
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // Names the application's own domain ("com.fenwhist.tarnupload"); call it
    // once at start, before the first standardUserDefaults(). Answers false,
    // changing nothing, when the process-wide instance already exists for
    // another domain.
    static bool setApplicationDomain(const QString& domain);
    // The process-wide defaults of the application's own domain, made on first
    // use (with the application's name when no domain was set).
    static Defaults& standardUserDefaults();

    QString domain() const { return m_domain; }
    // The own domain's file, or a null text when the domain name is unusable.
    QString fileName() const;

    // Merged into the registration domain: a key registered again takes the
    // new value. Never written anywhere.
    void registerDefaults(const QVariantMap& values);
    // Searched after the own domain and the suites added before it. The own
    // domain and a suite already added are ignored.
    void addSuiteNamed(const QString& domain);
    void removeSuiteNamed(const QString& domain);

    // The first value found along the search list, as stored; an invalid
    // QVariant when no domain holds the key.
    QVariant objectForKey(const QString& key) const;
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    // A null text when absent or neither text nor number.
    QString stringForKey(const QString& key) const;
    // Empty when absent or not a list.
    QVariantList arrayForKey(const QString& key) const;
    // Empty when absent or when not every element is a text.
    QStringList stringArrayForKey(const QString& key) const;
    // Empty when absent or not a dictionary.
    QVariantMap dictionaryForKey(const QString& key) const;

    // Writes go to the own domain only. An invalid value removes the key, as
    // does a null text given to setString.
    void setObject(const QString& key, const QVariant& value);
    void setBool(const QString& key, bool value);
    void setInteger(const QString& key, qint64 value);
    void setDouble(const QString& key, double value);
    void setString(const QString& key, const QString& value);
    void removeObjectForKey(const QString& key);

    // Every key of another domain's file (in this folder), without search
    // list or registration domain.
    QVariantMap persistentDomainForName(const QString& domain) const;

    // Writes and reads are already immediate; answers whether every
    // persistent domain on the search list can be read.
    bool synchronize();

private:
    QStringList persistentSearchList() const;
    QString filePathForDomain(const QString& domain) const;

    const QString m_domain;
    const QString m_folder;
    mutable QMutex m_mutex;
    QStringList m_suites;
    QVariantMap m_registered;
};
