#pragma once

#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

// A pseudo-terminal of `columns` columns: a program or a status line draws on
// its terminal side, the test reads what was drawn from the other. Raw, so
// the bytes come as written ("\n" gets no "\r" before it).
class PseudoTerminal {
public:
    explicit PseudoTerminal(unsigned short columns = 200)
    {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        if (::openpty(&m_reader, &m_terminal, nullptr, nullptr, &size) != 0)
            return;
        termios mode{};
        ::tcgetattr(m_terminal, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(m_terminal, TCSANOW, &mode);
    }
    ~PseudoTerminal()
    {
        for (const int descriptor : {m_reader, m_terminal}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int terminal() const { return m_terminal; }

    // What was drawn since the last call, waiting up to `milliseconds` for
    // more to come; read as it comes, so that a full terminal never holds
    // the program up.
    std::string take(int milliseconds = 50)
    {
        std::string bytes;
        pollfd ready{m_reader, POLLIN, 0};
        while (m_reader >= 0 && ::poll(&ready, 1, milliseconds) == 1) {
            char buffer[4096];
            const ssize_t count = ::read(m_reader, buffer, sizeof buffer);
            if (count <= 0)
                break;
            bytes.append(buffer, std::size_t(count));
        }
        return bytes;
    }

private:
    int m_reader = -1;
    int m_terminal = -1;
};
