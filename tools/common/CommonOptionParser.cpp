#include "common/CommonOptionParser.h"

#include "common/HostOption.h"

namespace {

const QCommandLineOption httpsOption(QStringLiteral("https"));
const QCommandLineOption jsonOption(QStringLiteral("json"));
const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});

} // namespace

const QCommandLineOption CommonOptionParser::hostOption(QStringLiteral("host"), QString(),
                                                        QStringLiteral("HOST[:PORT]"));

CommonOptionParser::CommonOptionParser(const QList<QCommandLineOption>& own)
{
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOptions({hostOption, httpsOption, jsonOption, helpOption});
    m_parser.addOptions(own);
}

bool CommonOptionParser::parse(const QStringList& arguments, QString* error)
{
    if (m_parser.parse(arguments))
        return true;
    *error = m_parser.errorText();
    return false;
}

CommonOptions CommonOptionParser::values() const
{
    CommonOptions values;
    values.host = m_parser.value(hostOption);
    values.https = m_parser.isSet(httpsOption);
    values.json = m_parser.isSet(jsonOption);
    values.help = m_parser.isSet(helpOption);
    return values;
}

bool CommonOptionParser::checkGivenOnce(const QCommandLineOption& option, QString* error) const
{
    if (m_parser.values(option).size() <= 1)
        return true;
    *error = QStringLiteral("--%1 is given more than once").arg(option.names().constFirst());
    return false;
}

bool CommonOptionParser::checkHasValue(const QCommandLineOption& option, QString* error) const
{
    if (!m_parser.isSet(option) || !m_parser.value(option).isEmpty())
        return true;
    *error = QStringLiteral("--%1 needs a value").arg(option.names().constFirst());
    return false;
}

bool CommonOptionParser::checkHost(QString* error) const
{
    if (!m_parser.isSet(hostOption) || isHostAndPort(m_parser.value(hostOption)))
        return true;
    *error = QStringLiteral("--host takes HOST or HOST:PORT, not \"%1\"").arg(m_parser.value(hostOption));
    return false;
}
