// Feeds arbitrary bytes to the reading of a web-service reply, the "Error"
// envelope included, as every caller of the agent's client reads it.
#include "service/TARNServiceReply.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const UrlResponse response{200, QUrl(QStringLiteral("http://127.0.0.1/")), {}};
    const TARNServiceReply reply = TARNServiceReply::read(bytes, response, std::nullopt);

    // Failed exactly when there is an error, and then there is no root.
    if (reply.failed() != reply.error().has_value())
        abort();
    if (reply.failed()) {
        if (reply.root() || reply.isRefused() || reply.error()->description.isEmpty())
            abort();
        return 0;
    }
    if (!reply.root())
        abort();
    const QString code = reply.errorCode();
    const QString message = reply.message();
    // A refusal's texts are read only from a refusal.
    if (!reply.isRefused() && (!code.isNull() || !message.isNull()))
        abort();
    return 0;
}
