#include "core/Localization.h"

#include <QApplication>

#include <gtest/gtest.h>

// The tray application's windows need a widget application; the web engine
// wants its contexts shared before that exists. The tests' own stand-in may
// speak https with a certificate made for the test, which the web engine is
// told to take (the agent's own requests trust it through Qt's default SSL
// configuration, set by the test).
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--ignore-certificate-errors");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TarnApp"));
    QApplication::setQuitOnLastWindowClosed(false);
    Localization::shared().load(QStringLiteral(TARN_AGENT_BUILD_RESOURCES "/en.strings"));
    return RUN_ALL_TESTS();
}
