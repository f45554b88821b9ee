#include "common/StatusLine.h"
#include "common/TerminalLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// A pseudo-terminal of `columns` columns: the status line draws on its
// terminal side, the test reads what was drawn from the other.
class PseudoTerminal {
public:
    explicit PseudoTerminal(unsigned short columns = 200)
    {
        winsize size{};
        size.ws_col = columns;
        size.ws_row = 24;
        if (::openpty(&m_reader, &m_terminal, nullptr, nullptr, &size) != 0)
            return;
        // The bytes as written: no "\r" added before "\n".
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

    // What was drawn since the last call.
    std::string drawn()
    {
        std::string bytes;
        pollfd ready{m_reader, POLLIN, 0};
        while (::poll(&ready, 1, 50) == 1) {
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

std::string redrawn(const std::string& text)
{
    return "\r" + text + "\x1b[K";
}

// A status line on a pseudo-terminal, with a clock that moves only when the
// test moves it.
struct Screen {
    PseudoTerminal terminal;
    TerminalLine line{terminal.terminal()};
    std::chrono::steady_clock::time_point now{};
    StatusLine status{line, [this] { return now; }};
};

class StatusLineOnATerminal : public testing::Test, protected Screen {};

TEST(StatusLine, ShowsTheNameTheBarWithItsPercentageAndTheTextTwoSpacesApart)
{
    const struct {
        const char* label;
        std::optional<double> percent;
        std::string text;
        std::string line;
    } cases[] = {
        {"no bar", std::nullopt, "checking", "clip.mov  checking"},
        {"no bar, no text", std::nullopt, "", "clip.mov"},
        {"a bar and a text", 25, "1.2 MB", "clip.mov  [######..................]  25%  1.2 MB"},
        {"a bar alone", 50, "", "clip.mov  [############............]  50%"},
        {"a part done is not shown as done", 99.9, "", "clip.mov  [#######################.]  99%"},
        {"done", 100, "", "clip.mov  [########################] 100%"},
        {"above done", 250, "", "clip.mov  [########################] 100%"},
        {"below nothing", -3, "", "clip.mov  [........................]   0%"},
    };
    for (const auto& c : cases) {
        Screen screen;
        screen.status.start("clip.mov");
        screen.status.set(c.percent, c.text, true);
        EXPECT_EQ(screen.terminal.drawn(), redrawn(c.line)) << c.label;
    }
}

TEST_F(StatusLineOnATerminal, DrawsAtMostTenTimesASecondUnlessAChangeMustShowAtOnce)
{
    status.start("a.wav");
    status.set(10, "", false);
    EXPECT_EQ(terminal.drawn(), redrawn("a.wav  [##......................]  10%"));

    now += 99ms;
    status.set(20, "", false);
    EXPECT_EQ(terminal.drawn(), "");
    now += 1ms;
    status.set(30, "", false);
    EXPECT_EQ(terminal.drawn(), redrawn("a.wav  [#######.................]  30%"));
    now += 10ms;
    status.set(std::nullopt, "verifying", true);
    EXPECT_EQ(terminal.drawn(), redrawn("a.wav  verifying"));
}

TEST_F(StatusLineOnATerminal, LeavesAFinishedLineStandingAsItEndedAndStartsTheNextBelow)
{
    status.start("a.wav");
    status.set(10, "", true);
    terminal.drawn();
    // Not drawn yet when it comes, but the line ends with it.
    status.set(std::nullopt, "committed", false);
    status.start("b.wav");
    EXPECT_EQ(terminal.drawn(), redrawn("a.wav  committed") + "\n");
    status.set(std::nullopt, "importing", true);
    status.finish();
    EXPECT_EQ(terminal.drawn(), redrawn("b.wav  importing") + "\n");
    EXPECT_FALSE(status.isActive());
    status.set(50, "", true);
    status.finish();
    EXPECT_EQ(terminal.drawn(), "");
}

TEST_F(StatusLineOnATerminal, ClearsTheLineForGood)
{
    status.start("clip.mov");
    status.set(std::nullopt, "3/14", true);
    status.clear();
    EXPECT_EQ(terminal.drawn(), redrawn("clip.mov  3/14") + "\r\x1b[K");
    status.set(std::nullopt, "4/14", true);
    status.finish();
    EXPECT_EQ(terminal.drawn(), "");
}

TEST(StatusLine, DrawsNothingWhenTheLineIsNoTerminal)
{
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_NONBLOCK), 0);
    {
        TerminalLine line(pipe[1]);
        StatusLine status(line);
        EXPECT_FALSE(line.isTerminal());
        status.start("clip.mov");
        EXPECT_FALSE(status.isDue(true));
        status.set(50, "half", true);
        status.finish();
        line.show("text");
        line.keep();
    }
    char byte = 0;
    EXPECT_EQ(::read(pipe[0], &byte, 1), -1);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(TerminalLine, CutsTheLineToTheTerminalsWidthBetweenCharacters)
{
    PseudoTerminal terminal(8);
    TerminalLine line(terminal.terminal());
    line.show("abcdefghij");
    // One column stays free.
    EXPECT_EQ(terminal.drawn(), redrawn("abcdefg"));
    line.show("\xc3\xa9t\xc3\xa9 \xe2\x86\x92 automne");
    EXPECT_EQ(terminal.drawn(), redrawn("\xc3\xa9t\xc3\xa9 \xe2\x86\x92 a"));
    line.keep();
    line.keep();
    EXPECT_EQ(terminal.drawn(), "\n");
}

} // namespace
