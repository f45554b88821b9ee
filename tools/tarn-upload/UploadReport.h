#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a run did with each file, for the text and the JSON formatter alike.
struct UploadReport {
    enum class Outcome { Committed, Failed, Cancelled };

    struct Asset {
        QString name; // the file's name, as the catalogue keys it
        QString token; // the asset token it was (or would have been) sent under
        qint64 size = 0;
        QString md5;
        Outcome outcome = Outcome::Cancelled;
        QString message; // why it failed or was cancelled
    };

    QList<Asset> assets;
    // The release named on the command line; the session ignores it.
    QString release;
    // From the start of the session to the window's closing.
    std::optional<double> uploadSeconds;
    // The data phase alone: from the first chunk sent to the last, summed
    // over the files.
    std::optional<double> transferSeconds;

    qsizetype count(Outcome outcome) const;
    bool allCommitted() const { return !assets.isEmpty() && count(Outcome::Committed) == assets.size(); }
    static QString outcomeName(Outcome outcome);
};
