// A second process for the defaults tests: reads or writes one key of a
// defaults domain the way another application would.
//   tarn_defaults_tool <folder> <domain> set <key> <text>
//   tarn_defaults_tool <folder> <domain> remove <key>
//   tarn_defaults_tool <folder> <domain> json <key>   prints [value] as JSON
#include "core/Defaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 5)
        return 2;
    Defaults defaults(arguments[2], arguments[1]);
    const QString& command = arguments[3];
    const QString& key = arguments[4];
    if (command == u"set" && arguments.size() == 6) {
        defaults.setString(key, arguments[5]);
    } else if (command == u"remove") {
        defaults.removeObjectForKey(key);
    } else if (command == u"json") {
        const QJsonArray wrapped{QJsonValue::fromVariant(defaults.objectForKey(key))};
        std::fputs(QJsonDocument(wrapped).toJson(QJsonDocument::Compact).constData(), stdout);
    } else {
        return 2;
    }
    return 0;
}
