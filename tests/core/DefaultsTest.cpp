#include "core/Defaults.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

const QString uploaderDomain = QStringLiteral("com.fenwhist.tarnupload");
const QString agentDomain = QStringLiteral("com.fenwhist.tarnapp");

// Wraps the value in a list of one, since a QJsonDocument holds a list or an object and not a bare
// value: the text 180.5 becomes ["180.5"]. The helper program's output is compared with this form.
QByteArray asJson(const QVariant& value)
{
    return QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
}

class DefaultsTest : public testing::Test {
protected:
    // The same folder as another application, in another process, sees it.
    QByteArray otherProcess(const QStringList& arguments)
    {
        QProcess tool;
        // The folder and domain come first, then the command, as in "set pollingInterval 45".
        tool.start(QStringLiteral(TARN_DEFAULTS_TOOL), QStringList{folder.path(), uploaderDomain} + arguments);
        EXPECT_TRUE(tool.waitForFinished());
        EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
        return tool.readAllStandardOutput();
    }

    QTemporaryDir folder;
    // Declared after the folder because members are built in order and this one needs the folder's
    // path.
    Defaults defaults{uploaderDomain, folder.path()};
};

TEST_F(DefaultsTest, SearchesTheOwnDomainThenTheSuitesThenTheRegisteredValues)
{
    // Shares the folder but has its own domain, so the two stores meet only through the suite
    // added below.
    Defaults agent(agentDomain, folder.path());
    agent.registerDefaults({{"onlyRegisteredByTheAgent", true}});
    defaults.registerDefaults({{"tarnHost", "registered.example"}, {"asperaMaxUploadAttempts", 5}});
    // Registering again replaces just the keys given: the upload count goes from 5 to 7, while the
    // registered host stays and is found further down.
    defaults.registerDefaults({{"asperaMaxUploadAttempts", 7}});
    defaults.addSuiteNamed(agentDomain);
    agent.setString("tarnHost", "agent.example");
    defaults.setString("tarnHost", "own.example");

    EXPECT_EQ(defaults.stringForKey("tarnHost"), "own.example");
    // From here each step takes away the layer that answered last, which uncovers the next: own,
    // then agent, then registered.
    defaults.removeObjectForKey("tarnHost");
    EXPECT_EQ(defaults.stringForKey("tarnHost"), "agent.example");
    defaults.removeSuiteNamed(agentDomain);
    EXPECT_EQ(defaults.stringForKey("tarnHost"), "registered.example");
    EXPECT_EQ(defaults.integerForKey("asperaMaxUploadAttempts"), 7);
    // What another application only registers in its own process is not seen.
    defaults.addSuiteNamed(agentDomain);
    EXPECT_FALSE(defaults.objectForKey("onlyRegisteredByTheAgent").isValid());
    EXPECT_EQ(defaults.persistentDomainForName(agentDomain), (QVariantMap{{"tarnHost", "agent.example"}}));
    // A domain name that contains a path is answered with nothing, although the agent's domain has
    // a value.
    EXPECT_TRUE(defaults.persistentDomainForName(QStringLiteral("../") + agentDomain).isEmpty());
}

TEST_F(DefaultsTest, AnAbsentKeyReadsAsFalseZeroOrNothing)
{
    // Gives the domain one other key, so the reads below miss a key in a store that does hold
    // something.
    defaults.setString("tarnHost", "own.example");

    EXPECT_FALSE(defaults.objectForKey("ForceAdProductType").isValid());
    EXPECT_FALSE(defaults.boolForKey("ForceAdProductType"));
    EXPECT_EQ(defaults.integerForKey("maxUploadSizeLimit"), 0);
    EXPECT_EQ(defaults.doubleForKey("URLTimeoutInterval"), 0.0);
    EXPECT_TRUE(defaults.stringForKey("writeMediaInfoXMLToFilePath").isNull());
    EXPECT_TRUE(defaults.arrayForKey("list").isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey("map").isEmpty());
}

// Registered values keep their type in memory; written ones are text in the
// file. Both must read alike.
TEST_F(DefaultsTest, ReadsAValueOfAnotherTypeTheWayThePlatformDoes)
{
    constexpr qint64 maxInteger = std::numeric_limits<qint64>::max();
    struct Case {
        QVariant value;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        QString asString;
    };
    // Numbers in text are read from the start as far as they go: "-5 minutes" gives -5, and "1e3"
    // gives 1 as an integer but 1000 as a double. Integers drop the fraction (-2.7 gives -2) and
    // stop at the largest value for twenty nines. Truth does not follow the integer: 0.25 and
    // "YES" are true though both read as 0. Lists and dictionaries have no text at all, hence the
    // null string.
    const Case cases[] = {
        {true, true, 1, 1, "1"},
        {false, false, 0, 0, "0"},
        {qint64(42), true, 42, 42, "42"},
        {qulonglong(10000), true, 10000, 10000, "10000"},
        {2.7, true, 2, 2.7, "2.7"},
        {-2.7, true, -2, -2.7, "-2.7"},
        {0.25, true, 0, 0.25, "0.25"},
        {"YES", true, 0, 0, "YES"},
        {"true", true, 0, 0, "true"},
        {"NO", false, 0, 0, "NO"},
        {"false", false, 0, 0, "false"},
        {"1", true, 1, 1, "1"},
        {"0", false, 0, 0, "0"},
        {"180.0", true, 180, 180, "180.0"},
        {" 30", true, 30, 30, " 30"},
        {"-5 minutes", true, -5, -5, "-5 minutes"},
        {".5", true, 0, 0.5, ".5"},
        {"1e3", true, 1, 1000, "1e3"},
        {"99999999999999999999", true, maxInteger, 1e20, "99999999999999999999"},
        {"inf", false, 0, 0, "inf"},
        {"abc", false, 0, 0, "abc"},
        {"", false, 0, 0, ""},
        {QVariantList{1}, false, 0, 0, QString()},
        {QVariantMap{{"a", 1}}, false, 0, 0, QString()},
    };
    for (const Case& c : cases) {
        for (const bool written : {false, true}) {
            SCOPED_TRACE(asJson(c.value).toStdString() + (written ? " written" : " registered"));
            // Clears what the previous case wrote. The own domain is searched first, so an old
            // value there would hide the one registered next.
            defaults.removeObjectForKey("key");
            defaults.registerDefaults({{"key", c.value}});
            if (written) {
                // Replaces the registered value with an invalid one, so a right answer can only
                // come from the file.
                defaults.registerDefaults({{"key", QVariant()}});
                defaults.setObject("key", c.value);
            }
            EXPECT_EQ(defaults.boolForKey("key"), c.asBool);
            EXPECT_EQ(defaults.integerForKey("key"), c.asInteger);
            EXPECT_DOUBLE_EQ(defaults.doubleForKey("key"), c.asDouble);
            EXPECT_EQ(defaults.stringForKey("key"), c.asString);
            // The comparison above treats a null and an empty QString as equal. This check
            // separates the text "", which exists, from a list, which has no text.
            EXPECT_EQ(defaults.stringForKey("key").isNull(), c.asString.isNull());
        }
    }
}

TEST_F(DefaultsTest, ListsAndDictionariesRoundTripThroughTheFile)
{
    const QVariantList list{1, true, "two", 2.5, QVariantList{}, QVariantMap{{"id", 7}}};
    const QVariantMap dictionary{
        {"organizations", QVariantList{QVariantMap{{"id", 7}, {"canUpload", true}}}},
        {"genres", QStringList{"Rock", "Pop"}},
        {"nested", QVariantMap{{"empty", QVariantMap{}}, {"rate", 10000}}},
    };
    // The second case is a list whose only element is a list; the explicit QVariant keeps it from
    // collapsing into [1, 2]. One element and no elements are the other shapes that could come
    // back as something else.
    const QVariantList cases[] = {list, {QVariant(QVariantList{1, 2})}, {"single"}, {}};
    for (const QVariantList& value : cases) {
        SCOPED_TRACE(asJson(value).toStdString());
        defaults.setObject("list", value);
        EXPECT_EQ(defaults.arrayForKey("list"), value);
        // Read by the other process as well, which proves that the types survive in the file and
        // not just in this object.
        EXPECT_EQ(otherProcess({"json", "list"}), asJson(value));
    }
    defaults.setObject("dictionary", dictionary);
    EXPECT_EQ(defaults.dictionaryForKey("dictionary"), dictionary);
    EXPECT_EQ(otherProcess({"json", "dictionary"}), asJson(dictionary));

    defaults.setObject("genres", QStringList{"Rock", "Pop"});
    EXPECT_EQ(defaults.stringArrayForKey("genres"), (QStringList{"Rock", "Pop"}));
    EXPECT_TRUE(defaults.stringArrayForKey("list").isEmpty()) << "not every element is a text";
    EXPECT_TRUE(defaults.dictionaryForKey("list").isEmpty());
    // A value of the wrong kind reads as empty and is not converted; the dictionary still holds
    // its three entries here.
    EXPECT_TRUE(defaults.arrayForKey("dictionary").isEmpty());
}

TEST_F(DefaultsTest, SeesWhatAnotherProcessWroteLastAndKeepsItsOwnKeys)
{
    // Stays underneath the written values and answers again once the other process has removed the
    // key.
    defaults.registerDefaults({{"pollingInterval", "30"}});
    defaults.setString("pollingInterval", "15");
    defaults.setBool("bypassVideoQAChecks", true);

    // The same length, so that only the file's time can tell the change.
    otherProcess({"set", "pollingInterval", "45"});
    EXPECT_EQ(defaults.integerForKey("pollingInterval"), 45);
    // The other process wrote a different key of the same domain and must not have dropped this
    // one.
    EXPECT_TRUE(defaults.boolForKey("bypassVideoQAChecks"));
    otherProcess({"remove", "pollingInterval"});
    EXPECT_EQ(defaults.integerForKey("pollingInterval"), 30);

    defaults.setDouble("URLTimeoutInterval", 180.5);
    // Scalars are stored as text, so another process sees "180.5" and "1", not a number and a
    // boolean.
    EXPECT_EQ(otherProcess({"json", "URLTimeoutInterval"}), asJson("180.5"));
    EXPECT_EQ(otherProcess({"json", "bypassVideoQAChecks"}), asJson("1"));
}

TEST_F(DefaultsTest, RemovesAKeyGivenNothingAndNeverTheWholeDomain)
{
    defaults.registerDefaults({{"tarnHost", "registered.example"}});
    defaults.setString("tarnHost", "own.example");
    defaults.setInteger("maxUploadSizeLimit", 1024);

    // A null text removes the key, as does the invalid value further down, so the registered host
    // shows through again both times.
    defaults.setString("tarnHost", QString());
    EXPECT_EQ(defaults.stringForKey("tarnHost"), "registered.example");
    defaults.setString("tarnHost", "own.example");
    defaults.setObject("tarnHost", QVariant());
    EXPECT_EQ(defaults.stringForKey("tarnHost"), "registered.example");
    // A null key must not be taken for the whole domain: the size limit written above has to
    // survive.
    defaults.removeObjectForKey(QString());
    EXPECT_EQ(defaults.integerForKey("maxUploadSizeLimit"), 1024);
}

TEST_F(DefaultsTest, LogsAWriteThatCannotReachTheFile)
{
    // A folder where the domain's file should be.
    ASSERT_TRUE(QDir().mkpath(defaults.fileName()));

    testing::internal::CaptureStderr();
    defaults.setBool("NSQuitAlwaysKeepsWindows", false);
    const std::string log = testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("Could not write the user default NSQuitAlwaysKeepsWindows of com.fenwhist.tarnupload"),
              std::string::npos)
        << log;
    // The setter returns nothing, so a caller learns of the failure from the log or from this
    // answer.
    EXPECT_FALSE(defaults.synchronize());
}

TEST(DefaultsStandard, IsOneInstanceForTheApplicationDomainInTheXdgConfigFolder)
{
    // Has to come before the first use of the shared instance. Afterwards the same domain is still
    // accepted, but another one is refused because the instance is already bound.
    ASSERT_TRUE(Defaults::setApplicationDomain(uploaderDomain));
    Defaults& standard = Defaults::standardUserDefaults();

    EXPECT_EQ(&standard, &Defaults::standardUserDefaults());
    EXPECT_EQ(standard.domain(), uploaderDomain);
    EXPECT_EQ(standard.fileName(),
              QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                  + "/fenwhist/com.fenwhist.tarnupload.conf");
    EXPECT_TRUE(Defaults::setApplicationDomain(uploaderDomain));
    EXPECT_FALSE(Defaults::setApplicationDomain(agentDomain)) << "too late: the instance exists";
}

} // namespace
