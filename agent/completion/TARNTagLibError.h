#pragma once

#include <QString>

// Why the ID3 tags of a downloaded file could not be written, with the texts
// the user is shown. The domain keeps the service's historical spelling,
// which other tools match on.
struct TARNTagLibError {
    static inline const QString errorDomain = QStringLiteral("TARNTagLibHelperErrorDoman");

    QString domain = errorDomain;
    int code = 0;
    QString localizedDescription;
    QString localizedFailureReason;
    QString localizedRecoverySuggestion;
};
