// tarn-web-window: a web page in a window of its own, for Tarn App. The agent
// starts it for its login page and its error details and drives it over the
// standard input and output (WebWindowChannel.h); it ends with its window.

#include "webwindow/WebWindow.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char* argv[])
{
    if (::isatty(STDIN_FILENO)) {
        std::fprintf(stderr, "tarn-web-window: Tarn App runs this program for its web pages\n");
        return 2;
    }
    // The channel keeps the standard output as it came; whatever a library
    // prints there goes to the standard error, the agent's log, instead.
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (output < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("tarn-web-window");
        return 1;
    }

    // A message to an agent that has gone fails instead of ending the
    // program before it has tidied up.
    std::signal(SIGPIPE, SIG_IGN);

    // The web view wants its contexts shared before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // To the desktop, the agent's own window.
    QApplication::setApplicationName(QStringLiteral("TarnApp"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarn App"));
    QApplication::setDesktopFileName(QStringLiteral("com.fenwhist.tarnapp"));
    QApplication::setQuitOnLastWindowClosed(false);

    AgentChannel channel(STDIN_FILENO, output);
    WebWindow window(channel);
    QObject::connect(&channel, &AgentChannel::received, &window, &WebWindow::handle);
    QObject::connect(&channel, &AgentChannel::agentGone, &application, &QCoreApplication::quit);
    return application.exec();
}
