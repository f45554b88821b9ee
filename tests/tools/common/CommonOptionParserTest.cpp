#include "common/CommonOptionParser.h"

#include <gtest/gtest.h>

namespace {

const QCommandLineOption tokenOption(QStringLiteral("token"), QString(), QStringLiteral("TOKEN"));
const QCommandLineOption onceOption(QStringLiteral("once"));

// The outcome of one argument list: the usage error, or "" when every check
// passes, in the order a front end makes them.
QString outcome(const QStringList& arguments)
{
    CommonOptionParser parser({tokenOption, onceOption});
    QString error;
    if (!parser.parse(QStringList{QStringLiteral("tool")} + arguments, &error))
        return error;
    for (const QCommandLineOption* option : {&CommonOptionParser::hostOption, &tokenOption}) {
        if (!parser.checkGivenOnce(*option, &error) || !parser.checkHasValue(*option, &error))
            return error;
    }
    if (!parser.checkHost(&error))
        return error;
    return QString();
}

TEST(CommonOptionParser, WordsTheUsageErrorsOfEveryFrontEndAlike)
{
    const struct {
        QStringList arguments;
        QString error;
    } cases[] = {
        {{}, ""},
        {{"--host", "example.net:8080", "--token", "t"}, ""},
        {{"--host", "a", "--host", "b"}, "--host is given more than once"},
        {{"--token", "a", "--token", "a"}, "--token is given more than once"},
        {{"--host", ""}, "--host needs a value"},
        {{"--token="}, "--token needs a value"},
        {{"--host"}, "Missing value after '--host'."},
        {{"--host", "example.net/x"}, "--host takes HOST or HOST:PORT, not \"example.net/x\""},
        {{"--host", "me@example.net"}, "--host takes HOST or HOST:PORT, not \"me@example.net\""},
        {{"--host", "example.net:0"}, "--host takes HOST or HOST:PORT, not \"example.net:0\""},
        {{"--colour"}, "Unknown option 'colour'."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(c.arguments), c.error) << c.arguments.join(u' ').toStdString();
}

TEST(CommonOptionParser, ReadsTheCommonOptionsBesideTheFrontEndsOwn)
{
    const struct {
        QStringList arguments;
        QString host;
        bool https;
        bool json;
        bool help;
    } cases[] = {
        {{}, "", false, false, false},
        {{"--host", "[::1]:80", "--https", "--once"}, "[::1]:80", true, false, false},
        {{"-json", "--token", "t"}, "", false, true, false},
        {{"-h"}, "", false, false, true},
        {{"--help", "--host", "a", "--host", "b"}, "", false, false, true},
        {{"-help"}, "", false, false, true},
    };
    for (const auto& c : cases) {
        CommonOptionParser parser({tokenOption, onceOption});
        QString error;
        ASSERT_TRUE(parser.parse(QStringList{QStringLiteral("tool")} + c.arguments, &error)) << error.toStdString();
        const CommonOptions values = parser.values();
        const std::string label = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(values.https, c.https) << label;
        EXPECT_EQ(values.json, c.json) << label;
        EXPECT_EQ(values.help, c.help) << label;
        if (!c.help) {
            EXPECT_EQ(values.host, c.host) << label;
        }
    }
}

} // namespace
