#pragma once

#include <QString>

#include <optional>

// How one asset of a run ended, for the text and the JSON formatter alike.
struct AssetResult {
    enum class Outcome { Completed, Failed, Cancelled };
    enum class HashCheck { NotChecked, Match, Mismatch };

    QString name; // the file's name in its folder
    QString type; // "Audio", "Video", "Image" or "Document"
    quint64 bytes = 0; // received by the transport
    // The bytes an earlier, unfinished transfer had left, which this one
    // took up rather than fetched again.
    quint64 resumedFrom = 0;
    HashCheck md5 = HashCheck::NotChecked; // videos only
    QString path; // where it was filed; empty when it was not
    Outcome outcome = Outcome::Failed;
    QString message; // why it failed or was cancelled
    // From the transport's start to the file's last byte; none when the
    // whole file never arrived.
    std::optional<double> transferSeconds;

    static QString outcomeName(Outcome outcome);
    static QString hashCheckName(HashCheck check);
};
