#pragma once

#include "qa/QAReportPage.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

class Asset;

// What a run did with each file, for the text and the JSON formatter alike.
struct UploadReport {
    // Imported: brought into the catalogue and not sent (--import-only).
    enum class Outcome { Committed, Imported, Failed, Cancelled };
    // Named values in the order they are reported.
    using Values = QList<std::pair<QString, QVariant>>;

    struct Asset {
        QString name; // the file's name, as the catalogue keys it
        QString token; // the asset token it was (or would have been) sent under
        qint64 size = 0;
        QString md5;
        Outcome outcome = Outcome::Cancelled;
        QString message; // why it failed or was cancelled
        // What the import found: the media probe's values, and the codes of
        // the quality checks that ran (1 passed, 0 failed; field dominance 0
        // lower field first, 1 upper or unknown, 2 progressive).
        Values probe;
        Values qa;
        // The engine's own verdicts of the checks that ran, in their order,
        // each with the figures it measured.
        std::vector<QAReportVerdict> qaVerdicts;
    };

    // The probe's and the checks' values of an imported asset, those that are set.
    static Values probeValues(const ::Asset& asset);
    static Values qaValues(const ::Asset& asset);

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
    bool allImported() const { return !assets.isEmpty() && count(Outcome::Imported) == assets.size(); }
    static QString outcomeName(Outcome outcome);
};
