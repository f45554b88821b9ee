#include "common/SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// At file scope because a signal handler receives no object; -1 means not open.
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // Only what is safe in a signal handler: one write of one byte.
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

bool install(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(number, &action, nullptr) == 0;
}

} // namespace

SignalWatcher::SignalWatcher(QObject* parent)
    : QObject(parent)
{
    // Non-blocking on both ends: the handler can't stall on a full pipe, and readPipe() can read
    // until it is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    if (!install(SIGINT, onSignal) || !install(SIGTERM, onSignal)) {
        delete m_notifier;
        m_notifier = nullptr;
    }
}

SignalWatcher::~SignalWatcher()
{
    install(SIGINT, SIG_DFL);
    install(SIGTERM, SIG_DFL);
    delete m_notifier;
    for (int& descriptor : signalPipe) {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }
}

QString SignalWatcher::signalName() const
{
    switch (m_signal) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    default:
        return QString();
    }
}

void SignalWatcher::readPipe()
{
    // Taken before the loop changes m_signal. If SIGINT and then SIGTERM are waiting, both bytes
    // are drained, SIGINT is kept and one interrupted() follows.
    const bool first = m_signal == 0;
    char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
        if (m_signal == 0)
            m_signal = byte;
    }
    if (!first || m_signal == 0)
        return;
    // Restored before emitting, so a second signal works even while a connected slot is still
    // running.
    install(SIGINT, SIG_DFL);
    install(SIGTERM, SIG_DFL);
    emit interrupted();
}
