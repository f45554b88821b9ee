#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <memory>

// A D-Bus session daemon of the tests' own, so that no test talks on the
// user's session bus. Stopped when destroyed.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        daemon = std::make_unique<QProcess>();
        daemon->start(program, {"--session", "--nofork", "--print-address=1"});
        while (!daemon->canReadLine() && daemon->waitForReadyRead(10000)) {}
        busAddress = QString::fromUtf8(daemon->readLine()).trimmed();
    }

    ~PrivateSessionBus()
    {
        if (!daemon)
            return;
        daemon->kill();
        daemon->waitForFinished();
    }

    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False when dbus-daemon is not installed.
    bool isInstalled() const { return daemon != nullptr; }
    // The address to connect to; empty when the daemon did not start.
    const QString& address() const { return busAddress; }

private:
    std::unique_ptr<QProcess> daemon;
    QString busAddress;
};

// A test fixture base whose whole suite shares one private bus, started
// before the suite's first test and stopped after its last.
template <class Base = testing::Test> class PrivateSessionBusSuite : public Base {
protected:
    static void SetUpTestSuite() { bus = new PrivateSessionBus; }

    static void TearDownTestSuite()
    {
        delete bus;
        bus = nullptr;
    }

    static inline PrivateSessionBus* bus = nullptr;
};
