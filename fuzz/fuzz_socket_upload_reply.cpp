// Feeds arbitrary bytes, as the control connection delivers them, to the
// readers of the upload server's answers, with every field the uploader asks
// for.
#include "transfer/SocketUploadReply.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The reader's answers are trimmed texts.
void expectTrimmed(const QString& text)
{
    if (text != text.trimmed())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString reply = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool success = SocketUploadReply::isSuccess(reply);
    const QString labels[] = {QStringLiteral(""), QStringLiteral("FileOffset - "), QStringLiteral("DynamicPort - "),
                              QStringLiteral("MD5 - ")};
    for (int index = -1; index < 4; ++index) {
        for (const QString& label : labels) {
            const QString field = SocketUploadReply::successField(reply, index, label);
            expectTrimmed(field);
            // Without "ACK: Success" there is no field to give.
            if (!success && !field.isNull())
                std::abort();
        }
    }
    const QString code = SocketUploadReply::parseErrorResponse(reply);
    expectTrimmed(code);
    (void)SocketUploadReply::mapErrorCode(code);
    return 0;
}
