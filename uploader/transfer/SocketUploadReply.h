#pragma once

#include <QString>
#include <QStringList>

// Reading the upload server's answers on the control connection: texts such
// as "ACK: Success, FileOffset - 0, DynamicPort - 40001 ENDMSG" or
// "ACK: ERROR, Code - 20 ENDMSG". Pure functions of the answer's text, safe on
// any input (the text comes from the network).
namespace SocketUploadReply {

// Whether the answer holds "ACK: Success".
bool isSuccess(const QString& reply);
// The fields of the answer part that starts at `mark`: the text up to
// "ENDMSG", trimmed, split at ","; none when the mark is missing.
QStringList answerFields(const QString& reply, const QString& mark);
// Field `index` of a success answer ("ACK: Success" is field 0) with its
// label removed, trimmed; null when the answer has no such field.
QString successField(const QString& reply, int index, const QString& label);
// The code of an "ACK: ERROR, Code - N" answer, trimmed; empty when it has none.
QString parseErrorResponse(const QString& reply);
// The text of a protocol error code; empty for an unknown code.
QString mapErrorCode(const QString& code);

} // namespace SocketUploadReply
