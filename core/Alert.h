#pragma once

#include <QString>
#include <QStringList>

// One alert either application asks for: localisation keys and the values
// their format texts are filled with, in order. An alert whose informative
// text is put together from several texts gives it whole in
// `informativeText` instead of a key.
struct Alert {
    QString messageKey;
    QStringList messageArguments;
    QString informativeKey;
    QStringList informativeArguments;
    // Button keys ("OKButtonText", ...); the first is the default button.
    QStringList buttonKeys;
    QString informativeText{};

    // The texts as they are shown: looked up in the string table and filled
    // with their arguments.
    QString localizedMessage() const;
    QString localizedInformative() const;

    bool operator==(const Alert&) const = default;
};
