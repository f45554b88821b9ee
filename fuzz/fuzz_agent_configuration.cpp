// Feeds arbitrary bytes to the reading of the agent configuration reply:
// the "Error" envelope, or the session dictionary built from the root.
#include "core/Defaults.h"
#include "core/DistributedNotificationCenter.h"
#include "core/NotificationCenter.h"
#include "core/XmlAdditions.h"
#include "service/LoginDocument.h"
#include "service/LoginPresenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class SilentPresenter : public LoginPresenter {
public:
    void loadLoginPage(const QUrl&) override {}
    void openInBrowser(const QUrl&) override {}
    void showAlert(const QString&, const QString&, const QStringList&, const QStringList&) override {}
};

// The document and what it is made with, for the whole run.
struct Login {
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    NotificationCenter notifications;
    // On no bus: nothing leaves the process.
    DistributedNotificationCenter distributed{
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/tarn-fuzz"), QStringLiteral("tarn-fuzz"))};
    SilentPresenter presenter;
    LoginDocument document{defaults, notifications, distributed, presenter};
};

// Made once and never destroyed: torn down at exit, the bus connection would
// outlive Qt's own global state.
QCoreApplication* application = nullptr;
Login* login = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    application = new QCoreApplication(*argc, *argv);
    login = new Login;
    login->document.setSessionId(QStringLiteral("0f8e3c2a-0000-4000-8000-000000000000"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto document = tarnXmlDocumentWithContentsOfData(bytes);
    if (!document)
        return 0;
    const pugi::xml_node root = document->document_element();
    if (qstrcmp(root.name(), "Error") == 0) {
        (void)safeStringValueForName(root, QStringLiteral("ErrorCode"));
        (void)safeStringValueForName(root, QStringLiteral("Message"));
        return 0;
    }
    QString failure;
    const std::optional<QVariantMap> info = login->document.loadLoginInfofromXMLElement(root, &failure);
    // Either a session carrying the token, or a reason for the alert.
    if (info ? info->value(QStringLiteral("sessionId")).toString().isEmpty() : failure.isEmpty())
        abort();
    return 0;
}
