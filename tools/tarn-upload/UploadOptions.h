#pragma once

#include "common/CommonOptions.h"

#include <QString>
#include <QStringList>

#include <optional>

// tarn-upload's command line: the common options and its own.
struct UploadOptions : CommonOptions {
    QString sessionFile;
    QString organization;
    QString release;
    QString metadataFile;
    // Bypass the video quality checks, as the "bypassVideoQAChecks" setting does.
    bool noQA = false;
    // Import the files and report what was found, sending nothing.
    bool importOnly = false;
    QString logFile; // empty: the default in the uploader's caches folder
    // List the interrupted uploads kept for a later run, and send nothing.
    bool pending = false;
    // Give up the interrupted upload of this file (by its name): the server
    // is told, its record and cached copy go.
    QString discard;
    // Print the history of uploads (each file's end, oldest first), and send
    // nothing.
    bool history = false;
    QStringList media;
    // Watch this folder and upload what is dropped into it, until
    // interrupted; a file counts as dropped once its size and time have not
    // changed for `settleSeconds`.
    QString watch;
    double settleSeconds = 10;

    // Nothing, with `error` set, for a usage error: an unknown option, a
    // missing value, no MEDIA, a --host that is not HOST[:PORT].
    static std::optional<UploadOptions> parse(const QStringList& arguments, QString* error);
    static QString usage();
    static QString helpText();
};
