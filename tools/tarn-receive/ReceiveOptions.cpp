#include "tarn-receive/ReceiveOptions.h"

#include "common/CommonOptionParser.h"
#include "core/PrivateFolder.h"
#include "tarn-receive/TokenFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QCommandLineOption tokenOption(QStringLiteral("token"), QString(), QStringLiteral("TOKEN"));
const QCommandLineOption tokenFileOption(QStringLiteral("token-file"), QString(), QStringLiteral("FILE"));
const QCommandLineOption userOption(QStringLiteral("user"), QString(), QStringLiteral("NAME"));
const QCommandLineOption folderOption(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
const QCommandLineOption onceOption(QStringLiteral("once"));
const QCommandLineOption createFolderOption(QStringLiteral("create-folder"));
const QCommandLineOption historyOption(QStringLiteral("history"));

} // namespace

std::optional<ReceiveOptions> ReceiveOptions::parse(const QStringList& arguments, QString* error)
{
    CommonOptionParser common(
        {tokenOption, tokenFileOption, userOption, folderOption, onceOption, createFolderOption, historyOption});
    if (!common.parse(arguments, error))
        return std::nullopt;
    ReceiveOptions options;
    static_cast<CommonOptions&>(options) = common.values();
    if (options.help)
        return options;

    for (const QCommandLineOption* option :
         {&CommonOptionParser::hostOption, &tokenOption, &tokenFileOption, &userOption, &folderOption}) {
        if (!common.checkGivenOnce(*option, error) || !common.checkHasValue(*option, error))
            return std::nullopt;
    }
    const QCommandLineParser& parser = common.parser();
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst());
        return std::nullopt;
    }
    options.token = parser.value(tokenOption);
    options.user = parser.value(userOption);
    options.once = parser.isSet(onceOption);
    options.createFolder = parser.isSet(createFolderOption);
    // Reads what earlier runs left; no sign-in, nothing sent.
    options.history = parser.isSet(historyOption);
    if (options.history)
        return options;

    if (!common.checkHost(error))
        return std::nullopt;
    const int ways = int(parser.isSet(tokenOption)) + int(parser.isSet(tokenFileOption)) + int(!options.user.isEmpty());
    if (ways != 1) {
        *error = QStringLiteral("give either --token or --user; --token-file FILE (or - for standard input) in place "
                                "of --token keeps the token out of the process list");
        return std::nullopt;
    }
    if (parser.isSet(tokenFileOption)) {
        const std::optional<QString> token = TokenFile::read(parser.value(tokenFileOption), error);
        if (!token)
            return std::nullopt;
        options.token = *token;
    }
    // The token goes into every request's identity block and the socket
    // request line: only what an agent token is made of.
    for (const QChar c : options.token) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-') {
            *error = parser.isSet(tokenFileOption)
                ? QStringLiteral("the token file %1 holds no agent token (letters, digits and \"-\")")
                      .arg(parser.value(tokenFileOption))
                : QStringLiteral("--token takes an agent token (letters, digits and \"-\")");
            return std::nullopt;
        }
    }
    // The stored password travels in the login page's address, which only
    // https keeps from everyone on the way.
    if (!options.user.isEmpty() && !options.https) {
        *error = QStringLiteral("--user signs in with the stored password, which is only ever sent over https: "
                                "add --https");
        return std::nullopt;
    }
    if (parser.isSet(folderOption)) {
        const QFileInfo folder(parser.value(folderOption));
        if (!folder.isDir()) {
            *error = QStringLiteral("--folder \"%1\" is not a folder").arg(parser.value(folderOption));
            return std::nullopt;
        }
        options.folder = folder.absoluteFilePath();
    }
    return options;
}

QString ReceiveOptions::historyPath()
{
    return QDir(PrivateFolder::defaultStatePath(QStringLiteral("tarn-receive")))
        .filePath(QStringLiteral("history.json"));
}

QString ReceiveOptions::usage()
{
    return QStringLiteral(
        "Usage: tarn-receive [--host HOST[:PORT]] [--https] (--token-file FILE | --user NAME | --token TOKEN)\n"
        "                    [--folder DIR] [--create-folder] [--once] [--json]\n"
        "       tarn-receive --history [--json]\n");
}

QString ReceiveOptions::helpText()
{
    return usage() + QStringLiteral(R"(
Receives the deliveries waiting for a user of the TARN service as the agent
does, without its tray: polls, fetches each asset over the socket download
server or its URL, checks a video's MD5, reports it, writes its XML sidecar,
decrypts, tags and files it.

  --host HOST[:PORT]   The service's web host for this run ("tarnHost"); with
                       it the scheme is http unless --https is given.
  --https              Speak https to the service ("useHttps",
                       "useHttpsForLogin") for this run.
  --token-file FILE    Read the agent token (one already tied to a user) from
                       FILE, a regular file of one line that only you may
                       read or change (chmod 600; others' permission bits are
                       refused), or with "-" from standard input.
  --token TOKEN        The same token given on the command line, where every
                       local user can read it in the process list: use
                       --token-file instead. Kept for existing scripts.
  --user NAME          Sign in as NAME with the sign-in stored in the keyring
                       (service "TARNManagerApp"), through the login page's
                       automatic login, as the agent does at start-up. Needs
                       --https: the password is never sent over plain http.
  --folder DIR         File audio, video and everything else under DIR for
                       this run ("audioDownloadFolder", "videoDownloadFolder").
  --create-folder      Make the download folder, with its parents, when it is
                       missing; without it a delivery waits, and the run names
                       the missing folder in full.
  --once               Poll at once, fetch what is waiting one asset after the
                       other, and end when the service has nothing more.
                       Without it the agent's poll timer runs ("pollingInterval"
                       minutes) until SIGINT or SIGTERM, which cancel the
                       transfer under way.
  --json               One JSON object per asset instead of one line of text.
  --history            Print the deliveries of earlier runs, oldest first,
                       and end: "WHEN completed NAME from FROM -> PATH, BYTES
                       bytes, SECONDS s" or "WHEN failed NAME from FROM:
                       MESSAGE, BYTES bytes, SECONDS s"; with --json one
                       object per delivery with "name", "kind", "from",
                       "ended", "path", "outcome", "message", "bytes" and
                       "seconds". The history is kept in
                       $XDG_STATE_HOME/tarn-receive/history.json (else
                       ~/.local/state/tarn-receive): the last 1000 deliveries
                       of at most 90 days.
  -h, --help           Show this text.

Every other setting is the agent's own (~/.config/fenwhist/
com.fenwhist.tarnapp.conf); what the options set holds for this run only and
is never written there. Transfers are kept in a private folder,
$XDG_RUNTIME_DIR/tarn-receive (else $XDG_CACHE_HOME/tarn-receive/tmp),
emptied at start and at the end; one run at a time uses it. The log goes to
$XDG_CACHE_HOME/tarn-receive/tarn-receive.log.

Standard output has one line per asset: "completed NAME -> PATH",
"failed NAME: MESSAGE" or "cancelled NAME"; with --json an object with
"name", "type", "bytes" (received by this run), "resumedFrom" (the bytes
an earlier transfer had left, which this one took up), "md5" ("match",
"mismatch" or "not checked"), "path", "outcome", "message" and, once the whole file has
arrived, "transferSeconds" (from the transfer's start to its last byte).
Progress shows on standard error when it is a terminal.

Exit status: 0 when every asset completed (with --once: and nothing more is
waiting); 1 when any failed, the session ended or expired, the service could
not be reached, or a --once run was interrupted; 2 for a usage error.
)");
}
