#include "launch/LoginItemsController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class LoginItemsControllerTest : public testing::Test {
protected:
    QString autostart() const { return m_home.filePath(QStringLiteral("config/autostart")); }
    QString program() const { return m_home.filePath(QStringLiteral("opt/Tarn App/bin/TarnApp")); }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static void write(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QStringList entries() const { return QDir(autostart()).entryList({QStringLiteral("*.desktop")}, QDir::Files); }

    // The program as it stands in the entry's launcher: quoted, for its path
    // has a space.
    QByteArray quotedProgram() const { return "'" + program().toUtf8() + "'"; }

    // Runs a program to its end; its status, -1 when it did not end.
    static int runToEnd(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(30000))
            return -1;
        if (output)
            *output = process.readAll();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QTemporaryDir m_home;
};

TEST_F(LoginItemsControllerTest, SwitchingOnWritesOneEntryThatStartsTheProgramAndOffRemovesIt)
{
    LoginItemsController controller(autostart(), program());
    EXPECT_FALSE(controller.isInLoginItems());

    controller.setIsInLoginItems(true);
    controller.setIsInLoginItems(true);
    EXPECT_TRUE(controller.isInLoginItems());
    ASSERT_EQ(entries(), QStringList{LoginItemsController::entryFileName});
    const QByteArray entry = read(controller.entryPath());
    // The path has a space: it is quoted so that the desktop runs it whole.
    EXPECT_TRUE(entry.contains("\nExec=sh -c ")) << entry.toStdString();
    EXPECT_TRUE(entry.contains(" " + quotedProgram() + " ")) << entry.toStdString();
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));

    // A second controller (the next start) finds it.
    EXPECT_TRUE(LoginItemsController(autostart(), program()).isInLoginItems());

    controller.setIsInLoginItems(false);
    EXPECT_FALSE(controller.isInLoginItems());
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(LoginItemsControllerTest, EntriesCountByTheProgramTheyStart)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool isAgent;
    };
    const QByteArray quoted = "\"" + program().toUtf8() + "\"";
    const Case cases[] = {
        {"the program itself, quoted, with an argument", "[Desktop Entry]\nExec=" + quoted + " --quiet\n", true},
        {"a file inside the program's path", "[Desktop Entry]\nExec=\"" + program().toUtf8() + "/helper\"\n", true},
        {"another program", "[Desktop Entry]\nExec=/usr/bin/true\n", false},
        {"the program behind the launcher that checks it is there",
         "[Desktop Entry]\nExec=sh -c \"if [ -x '" + program().toUtf8() + "' ]; then exec '" + program().toUtf8()
             + "'; fi; rm -f -- '/x/a.desktop'\"\n",
         true},
        {"another program behind the same launcher",
         "[Desktop Entry]\nExec=sh -c \"if [ -x '/usr/bin/true' ]; then exec '/usr/bin/true'; fi; rm -f -- "
         "'/x/a.desktop'\"\n",
         false},
        {"a program whose name only begins like it", "[Desktop Entry]\nExec=\"" + program().toUtf8() + "2\"\n", false},
        {"switched off by the desktop", "[Desktop Entry]\nExec=" + quoted + "\nHidden=true\n", false},
        {"switched off by GNOME", "[Desktop Entry]\nExec=" + quoted + "\nX-GNOME-Autostart-enabled=false\n", false},
        {"outside the entry's group", "[Desktop Action x]\nExec=" + quoted + "\n", false},
    };
    for (const Case& c : cases) {
        QDir(autostart()).removeRecursively();
        write(autostart() + QStringLiteral("/other.desktop"), c.content);
        EXPECT_EQ(LoginItemsController(autostart(), program()).isApplicationInItemList(), c.isAgent) << c.name;
    }

    // Removing takes away every entry that starts the agent, and only those.
    QDir(autostart()).removeRecursively();
    write(autostart() + QStringLiteral("/mine.desktop"), "[Desktop Entry]\nExec=" + quoted + "\n");
    write(autostart() + QStringLiteral("/theirs.desktop"), "[Desktop Entry]\nExec=/usr/bin/true\n");
    LoginItemsController controller(autostart(), program());
    EXPECT_TRUE(controller.isInLoginItems());
    controller.setIsInLoginItems(false);
    EXPECT_EQ(entries(), QStringList{QStringLiteral("theirs.desktop")});
}

TEST_F(LoginItemsControllerTest, AnEditMadeElsewhereIsFollowedWithoutWritingBack)
{
    LoginItemsController controller(autostart(), program());
    controller.setIsInLoginItems(true);
    QSignalSpy changes(&controller, &LoginItemsController::isInLoginItemsChanged);

    // The desktop's settings switch it off in place...
    write(controller.entryPath(), read(controller.entryPath()) + "Hidden=true\n");
    ASSERT_TRUE(changes.wait(5000));
    EXPECT_FALSE(controller.isInLoginItems());
    // ...and the agent does not put itself back.
    EXPECT_TRUE(read(controller.entryPath()).contains("Hidden=true"));

    // Someone adds an entry of their own for the agent.
    QFile::remove(controller.entryPath());
    // (Quoted: the path has a space.)
    write(autostart() + QStringLiteral("/by-hand.desktop"),
          "[Desktop Entry]\nExec=\"" + program().toUtf8() + "\" --from-elsewhere\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.isInLoginItems(); }, 5000));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("by-hand.desktop")});
}

TEST_F(LoginItemsControllerTest, AFolderThatCannotBeWrittenIsReportedAndTheSwitchStaysOff)
{
    // A file where the folder should be: no entry can be made in it, for
    // root as for anyone.
    write(autostart(), "not a folder");
    LoginItemsController controller(autostart(), program());
    QSignalSpy failures(&controller, &LoginItemsController::failed);
    QSignalSpy changes(&controller, &LoginItemsController::isInLoginItemsChanged);
    controller.setIsInLoginItems(true);
    EXPECT_EQ(failures.count(), 1);
    EXPECT_FALSE(controller.isInLoginItems());
    // The switch went on with the request and back off with the failure.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_FALSE(changes.last().first().toBool());
    EXPECT_TRUE(QFileInfo(autostart()).isFile());
}

TEST_F(LoginItemsControllerTest, TheEntryOfAnotherCopyOfTheAgentIsPointedAtThisOneNotDuplicated)
{
    struct Case {
        const char* name;
        QByteArray extra;
        bool replaced;
    };
    const Case cases[] = {
        {"an enabled entry", "", true},
        {"an entry switched off by the desktop", "Hidden=true\n", false},
        {"an entry switched off by GNOME", "X-GNOME-Autostart-enabled=false\n", false},
    };
    const QString buildTree = m_home.filePath(QStringLiteral("src/build/agent/TarnApp"));
    for (const Case& c : cases) {
        QDir(autostart()).removeRecursively();
        const QString entry = autostart() + QLatin1Char('/') + LoginItemsController::entryFileName;
        const QByteArray other = "[Desktop Entry]\nType=Application\nExec=\"" + buildTree.toUtf8() + "\"\n" + c.extra;
        write(entry, other);

        // The copy that runs now takes the entry over at its start.
        LoginItemsController controller(autostart(), program());
        EXPECT_EQ(controller.claimEntryOfAnotherCopy(), c.replaced) << c.name;
        EXPECT_EQ(entries(), QStringList{LoginItemsController::entryFileName}) << c.name;
        EXPECT_EQ(controller.isInLoginItems(), c.replaced) << c.name;
        if (c.replaced) {
            const QByteArray written = read(entry);
            EXPECT_TRUE(written.contains(" " + quotedProgram() + " ")) << written.toStdString();
            EXPECT_FALSE(written.contains(buildTree.toUtf8())) << written.toStdString();
        } else {
            // A switched-off entry stays as the user left it.
            EXPECT_EQ(read(entry), other) << c.name;
        }

        // Turning the switch on keeps one entry, for this program.
        controller.setIsInLoginItems(true);
        EXPECT_EQ(entries(), QStringList{LoginItemsController::entryFileName}) << c.name;
        EXPECT_TRUE(read(entry).contains(" " + quotedProgram() + " ")) << c.name;
        EXPECT_TRUE(LoginItemsController(autostart(), program()).isInLoginItems()) << c.name;
    }
}

TEST_F(LoginItemsControllerTest, TheEntryStartsTheProgramAndGoesAwayOnceTheProgramIsRemoved)
{
    // A stand-in for the agent's program that leaves a mark when started.
    const QString mark = m_home.filePath(QStringLiteral("started"));
    write(program(), "#!/bin/sh\necho started >'" + mark.toUtf8() + "'\n");
    ASSERT_TRUE(QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    LoginItemsController controller(autostart(), program());
    controller.setIsInLoginItems(true);
    ASSERT_TRUE(QFileInfo::exists(controller.entryPath()));

    // Valid as Debian's desktop checks it, and started as GLib's launcher
    // starts an autostart entry.
    QByteArray complaints;
    EXPECT_EQ(runToEnd(QStringLiteral("desktop-file-validate"), {controller.entryPath()}, &complaints), 0);
    EXPECT_EQ(complaints, QByteArray());
    ASSERT_EQ(runToEnd(QStringLiteral("gio"), {QStringLiteral("launch"), controller.entryPath()}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(mark); }, 20000));

    // The package removed: the next start at login finds no program and
    // takes the entry away instead.
    ASSERT_TRUE(QFile::remove(mark));
    ASSERT_TRUE(QFile::remove(program()));
    ASSERT_EQ(runToEnd(QStringLiteral("gio"), {QStringLiteral("launch"), controller.entryPath()}), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(controller.entryPath()); }, 20000))
        << read(controller.entryPath()).toStdString();
    EXPECT_FALSE(QFileInfo::exists(mark));
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(LoginItemsControllerTest, AProgramPathTheLauncherCannotQuoteGetsAPlainEntryWithTryExec)
{
    // A quote in the path: the launcher's single quotes cannot hold it.
    const QString quoted = m_home.filePath(QStringLiteral("opt/O'Brien's/TarnApp"));
    LoginItemsController controller(autostart(), quoted);
    controller.setIsInLoginItems(true);
    const QByteArray entry = read(controller.entryPath());
    EXPECT_TRUE(entry.contains("\nExec=\"" + quoted.toUtf8() + "\"\n")) << entry.toStdString();
    // The desktop does not start it once the program is gone.
    EXPECT_TRUE(entry.contains("\nTryExec=" + quoted.toUtf8() + "\n")) << entry.toStdString();
    EXPECT_TRUE(LoginItemsController(autostart(), quoted).isInLoginItems());
    QByteArray complaints;
    EXPECT_EQ(runToEnd(QStringLiteral("desktop-file-validate"), {controller.entryPath()}, &complaints), 0);
    EXPECT_EQ(complaints, QByteArray());
}

TEST_F(LoginItemsControllerTest, SystemdsAutostartGeneratorStartsTheSameLauncher)
{
    // Sessions under systemd start autostart entries through units made by
    // its generator, which reads the Exec line by rules of its own: the
    // launcher must mean the same there, with nothing left escaped.
    const QString generator = QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
    if (!QFileInfo(generator).isExecutable())
        GTEST_SKIP() << "no systemd here";
    LoginItemsController controller(autostart(), program());
    controller.setIsInLoginItems(true);
    const QString units = m_home.filePath(QStringLiteral("units"));
    QDir().mkpath(units);
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), m_home.filePath(QStringLiteral("none")));
    process.setProcessEnvironment(environment);
    process.start(generator, {units, units, units});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QFileInfoList made = QDir(units).entryInfoList({QStringLiteral("*.service")}, QDir::Files);
    ASSERT_EQ(made.size(), 1) << process.readAllStandardError().toStdString();
    const QByteArray unit = read(made.first().filePath());
    EXPECT_TRUE(unit.contains("\nExecStart=:/usr/bin/sh -c ")) << unit.toStdString();
    EXPECT_TRUE(unit.contains(program().toUtf8())) << unit.toStdString();
    EXPECT_FALSE(unit.contains("\\$")) << unit.toStdString();
}

} // namespace
