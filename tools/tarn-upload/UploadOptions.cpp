#include "tarn-upload/UploadOptions.h"

#include "common/CommonOptionParser.h"

namespace {

const QCommandLineOption sessionOption(QStringLiteral("session"), QString(), QStringLiteral("FILE"));
const QCommandLineOption organizationOption(QStringLiteral("organization"), QString(), QStringLiteral("ID"));
const QCommandLineOption releaseOption(QStringLiteral("release"), QString(), QStringLiteral("NAME"));
const QCommandLineOption metadataOption(QStringLiteral("metadata"), QString(), QStringLiteral("FILE"));
const QCommandLineOption noQAOption(QStringLiteral("no-qa"));
const QCommandLineOption importOnlyOption(QStringLiteral("import-only"));
const QCommandLineOption logOption(QStringLiteral("log"), QString(), QStringLiteral("FILE"));
const QCommandLineOption pendingOption(QStringLiteral("pending"));
const QCommandLineOption discardOption(QStringLiteral("discard"), QString(), QStringLiteral("FILE"));
const QCommandLineOption historyOption(QStringLiteral("history"));
const QCommandLineOption watchOption(QStringLiteral("watch"), QString(), QStringLiteral("DIR"));
const QCommandLineOption settleOption(QStringLiteral("settle"), QString(), QStringLiteral("SECONDS"));

std::optional<UploadOptions> parseWatch(const QCommandLineParser& parser, UploadOptions& options, QString* error)
{
    if (!parser.isSet(watchOption)) {
        *error = QStringLiteral("--settle goes with --watch");
        return std::nullopt;
    }
    options.watch = parser.value(watchOption);
    if (options.watch.isEmpty()) {
        *error = QStringLiteral("--watch needs a folder");
        return std::nullopt;
    }
    if (parser.isSet(settleOption)) {
        bool ok = false;
        options.settleSeconds = parser.value(settleOption).toDouble(&ok);
        if (!ok || options.settleSeconds < 0 || options.settleSeconds > 24 * 3600) {
            *error = QStringLiteral("--settle %1: not a number of seconds").arg(parser.value(settleOption));
            return std::nullopt;
        }
    }
    if (!options.media.isEmpty()) {
        *error = QStringLiteral("--watch takes no MEDIA: what is dropped into the folder is sent");
        return std::nullopt;
    }
    for (const QCommandLineOption* option :
         {&pendingOption, &discardOption, &importOnlyOption, &metadataOption, &historyOption}) {
        if (parser.isSet(*option)) {
            *error = QStringLiteral("--watch does not go with --%1").arg(option->names().constFirst());
            return std::nullopt;
        }
    }
    return options;
}

} // namespace

std::optional<UploadOptions> UploadOptions::parse(const QStringList& arguments, QString* error)
{
    CommonOptionParser common({sessionOption, organizationOption, releaseOption, metadataOption, noQAOption,
                               importOnlyOption, logOption, pendingOption, discardOption, historyOption, watchOption,
                               settleOption});
    if (!common.parse(arguments, error))
        return std::nullopt;
    UploadOptions options;
    static_cast<CommonOptions&>(options) = common.values();
    if (options.help)
        return options;

    for (const QCommandLineOption* option :
         {&sessionOption, &CommonOptionParser::hostOption, &organizationOption, &releaseOption, &metadataOption,
          &logOption, &discardOption, &watchOption, &settleOption}) {
        if (!common.checkGivenOnce(*option, error))
            return std::nullopt;
    }
    const QCommandLineParser& parser = common.parser();
    options.sessionFile = parser.value(sessionOption);
    options.organization = parser.value(organizationOption);
    options.release = parser.value(releaseOption);
    options.metadataFile = parser.value(metadataOption);
    options.noQA = parser.isSet(noQAOption);
    options.importOnly = parser.isSet(importOnlyOption);
    options.logFile = parser.value(logOption);
    options.media = parser.positionalArguments();
    options.pending = parser.isSet(pendingOption);
    options.discard = parser.value(discardOption);
    options.history = parser.isSet(historyOption);

    if (!common.checkHost(error))
        return std::nullopt;
    for (const QCommandLineOption* option : {&sessionOption, &organizationOption, &metadataOption, &logOption}) {
        if (!common.checkHasValue(*option, error))
            return std::nullopt;
    }
    if (parser.isSet(discardOption) && !common.checkHasValue(discardOption, error))
        return std::nullopt;
    if (options.history) {
        if (options.pending || parser.isSet(discardOption)) {
            *error = QStringLiteral("--history goes in a run of its own");
            return std::nullopt;
        }
        if (!options.media.isEmpty()) {
            *error = QStringLiteral("--history takes no MEDIA");
            return std::nullopt;
        }
        return options;
    }
    if (parser.isSet(watchOption) || parser.isSet(settleOption))
        return parseWatch(parser, options, error);
    if (options.pending || parser.isSet(discardOption)) {
        if (options.pending && parser.isSet(discardOption)) {
            *error = QStringLiteral("--pending and --discard go in separate runs");
            return std::nullopt;
        }
        if (!options.media.isEmpty()) {
            *error = QStringLiteral("--pending and --discard take no MEDIA");
            return std::nullopt;
        }
        return options;
    }
    if (options.media.isEmpty()) {
        *error = QStringLiteral("no MEDIA to upload");
        return std::nullopt;
    }
    return options;
}

QString UploadOptions::usage()
{
    return QStringLiteral("Usage: tarn-upload [--session FILE] [--host HOST[:PORT]] [--https] [--organization ID]\n"
                          "                   [--release NAME] [--metadata FILE] [--no-qa] [--import-only] [--json]\n"
                          "                   [--log FILE] MEDIA...\n"
                          "       tarn-upload --watch DIR [--settle SECONDS] [--session FILE] [--host HOST[:PORT]]\n"
                          "                   [--organization ID] [--no-qa] [--json] [--log FILE]\n"
                          "       tarn-upload --pending [--json]\n"
                          "       tarn-upload --discard FILE [--session FILE] [--json]\n"
                          "       tarn-upload --history [--json]\n");
}

QString UploadOptions::helpText()
{
    return usage() + QStringLiteral(R"(
Uploads media files to the TARN service as TarnUpload does, without windows:
each file is imported into the catalogue as the import sheet does it (copied
into the uploader's folder, hashed, probed with mediainfo, screened, and for a
video put through the quality checks the user's settings switch on), given
its metadata, checked as the Upload command checks, and sent through the
socket upload server. What the probe and the quality checks found is
reported for each file.

  --session FILE       The credentials the agent sends at login, as a JSON
                       object or a property list ("contactID", "canUpload",
                       "organizations", "sessionId", "uploadSocketHost2",
                       "uploadSocketPort2", "productType", ...). Without it
                       they are asked of the running agent over D-Bus.
  --host HOST[:PORT]   The service's web host for this run ("tarnHost"); the
                       user's settings are not changed. --host names only the
                       web services: the files go to the upload server the
                       credentials name ("uploadSocketHost2"), and a warning
                       says so when that is another host.
  --https              Speak https to it ("useHttps") for this run.
  --organization ID    Upload for this organisation of the credentials
                       (default: the first).
  --release NAME       Accepted and reported only: the upload window clears
                       the release name, so every session is a plain asset
                       upload.
  --metadata FILE      Metadata per file, as a JSON object or a property list:
                       keyed by the file's name, each value a dictionary of the
                       keys the uploader's resume file keeps for such a file
                       ("artist", "title", "album", "genre", "adid", "som", ...).
  --no-qa              Skip the video quality checks and the quality report
                       ("bypassVideoQAChecks") for this run.
  --import-only        Import the files and report them; send nothing.
  --json               Print one JSON object instead of lines per file.
  --pending            List the interrupted uploads kept for a later run: a
                       run that does not name a file keeps its record and
                       cached copy, and the run that names it resumes it.
  --discard FILE       Give up the interrupted upload of FILE (its name): the
                       upload server is told to drop what it holds, and the
                       record and the cached copy go. Needs the credentials
                       (--session, or the agent).
  --history            Print the history of uploads, oldest first: each
                       file's end (completed, failed with its cause,
                       cancelled), whom it went to, the file it was sent
                       from, its size and time, as TarnUpload's Recent
                       Uploads window lists them; with --json one object a
                       line. The history is kept in
                       $XDG_STATE_HOME/fenwhist/com.fenwhist.tarnupload.
  --watch DIR          Watch DIR and send each file dropped into it, until
                       interrupted (one line, or one JSON object, per file).
                       A file goes once its size and time have not changed
                       for --settle SECONDS (default 10); names starting with
                       "." or ending ".part" are left alone. A sent file moves
                       to DIR/sent/, a refused or failed one to DIR/failed/
                       with NAME.txt beside it saying why. DIR/.tarn-metadata,
                       a JSON object or property list of the keys --metadata
                       gives one file ("artist", "album", ...), is applied to
                       every file. A journal in the uploader's state folder
                       keeps a killed watch from sending a file twice; Ctrl-C
                       or SIGTERM stops it once the file under way has ended.
  --log FILE           Append the uploader's log here (default:
                       $XDG_CACHE_HOME/com.fenwhist.tarnupload/tarn-upload.log,
                       which keeps the latest runs only: the uploader empties
                       that folder when it starts with nothing to resume).
  -h, --help           Show this text.

Progress shows on standard error when it is a terminal. Ctrl-C or SIGTERM
cancels at once, as the window's Cancel button does: the file being sent is
given up (the server drops what it has of it) and no later file is sent; a
second one ends the program at once. A run that was killed resumes where the server's copy ends when run
again with the same files and caches folder.

A file the import refuses (not a kind of file the catalogue takes, not the
media its name says, named twice, or sharing its name with another file; a
sound file shorter than 30 seconds is kept, with a note; one at a rate the
service does not take is refused) or cannot bring in fails alone with its
reason; the others go on.

Exit status: 0 when every file was committed (imported, with --import-only),
1 when any failed, was refused or cancelled, 2 for a malformed command line.
)");
}
