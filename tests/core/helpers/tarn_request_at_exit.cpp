// A second process for the request tests: sends one request asynchronously
// and ends its application straight away, while the request is still on its
// way.
//   tarn_request_at_exit <url> <microseconds to wait before ending>
#include "core/BackgroundExecution.h"

#include <QCoreApplication>
#include <QThread>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    UrlRequest request;
    request.request.setUrl(QUrl(arguments[1]));
    request.verb = QByteArrayLiteral("POST");
    request.body = QByteArrayLiteral("a=b");
    sendAsynchronousRequest(
        request, [](const QByteArray&, const std::optional<UrlResponse>&, const std::optional<UrlError>&) {});
    QThread::usleep(arguments[2].toULong());
    return 0;
}
