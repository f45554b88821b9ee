#pragma once

#include "common/CommonOptions.h"

#include <QString>
#include <QStringList>

#include <optional>

// tarn-receive's command line: the common options and its own.
struct ReceiveOptions : CommonOptions {
    QString token; // an agent token already tied to a user, from --token or --token-file
    QString user; // sign in with the keyring's stored sign-in of this user
    QString folder; // absolute; empty: the user's download folders
    bool once = false;
    bool createFolder = false; // make a missing download folder instead of refusing the delivery
    bool history = false; // print the history of deliveries and end

    // Where tarn-receive keeps its history of deliveries.
    static QString historyPath();

    // Nothing, with `error` set, for a usage error: an unknown option, a
    // missing value, not exactly one of --token, --token-file and --user, a
    // token file that cannot be used (TokenFile), --user without --https, a
    // --host that is not HOST[:PORT], a --folder that is no folder.
    static std::optional<ReceiveOptions> parse(const QStringList& arguments, QString* error);
    static QString usage();
    static QString helpText();
};
