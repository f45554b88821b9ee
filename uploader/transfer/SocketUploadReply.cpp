#include "transfer/SocketUploadReply.h"

#include <QHash>

namespace {

const QString successMark = QStringLiteral("ACK: Success");
const QString errorMark = QStringLiteral("ACK: ERROR");
const QString endMark = QStringLiteral("ENDMSG");

} // namespace

namespace SocketUploadReply {

bool isSuccess(const QString& reply)
{
    return reply.contains(successMark);
}

QStringList answerFields(const QString& reply, const QString& mark)
{
    const qsizetype start = reply.indexOf(mark);
    if (start < 0)
        return {};
    const qsizetype end = reply.indexOf(endMark, start);
    return reply.mid(start, end < 0 ? -1 : end - start).trimmed().split(QLatin1Char(','));
}

QString successField(const QString& reply, int index, const QString& label)
{
    const QStringList fields = answerFields(reply, successMark);
    if (index < 0 || index >= fields.size())
        return QString();
    QString field = fields.at(index).trimmed();
    if (field.startsWith(label.trimmed()))
        field = field.mid(label.trimmed().size());
    return field.trimmed();
}

QString parseErrorResponse(const QString& reply)
{
    const QStringList fields = answerFields(reply, errorMark);
    if (fields.size() < 2)
        return QString();
    QString code = fields.at(1).trimmed();
    if (code.startsWith(QLatin1String("Code -")))
        code = code.mid(6);
    return code.trimmed();
}

QString mapErrorCode(const QString& code)
{
    static const QHash<QString, QString> texts = {
        {"10", "The current contact does not have permissions to upload this asset"},
        {"20", "The supplied agent token is invalid"},
        {"50", "An unknown error has occurred"},
        {"51", "An unknown upload command has been received"},
        {"52", "A client connection error has occurred"},
        {"53", "The server does not have any available data ports"},
        {"54", "The server was not able to assign a data port"},
        {"100", "The upload metadata is missing an UploadGUID"},
        {"101", "The upload metadata is missing an AssetGUID"},
        {"102", "The upload metadata is missing a FileExtension"},
        {"125", "The was a problem while saving the release"},
        {"130", "The was a problem while attempting to move the uploaded asset to it's final destination"},
    };
    return texts.value(code);
}

// --- The session --------------------------------------------------------------

} // namespace SocketUploadReply
