#include "common/StatusLine.h"
#include "common/TerminalLine.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

using namespace std::chrono_literals;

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
        EXPECT_EQ(screen.terminal.take(), redrawn(c.line)) << c.label;
    }
}

TEST_F(StatusLineOnATerminal, DrawsAtMostTenTimesASecondUnlessAChangeMustShowAtOnce)
{
    status.start("a.wav");
    status.set(10, "", false);
    EXPECT_EQ(terminal.take(), redrawn("a.wav  [##......................]  10%"));

    now += 99ms;
    status.set(20, "", false);
    EXPECT_EQ(terminal.take(), "");
    now += 1ms;
    status.set(30, "", false);
    EXPECT_EQ(terminal.take(), redrawn("a.wav  [#######.................]  30%"));
    now += 10ms;
    status.set(std::nullopt, "verifying", true);
    EXPECT_EQ(terminal.take(), redrawn("a.wav  verifying"));
}

TEST_F(StatusLineOnATerminal, LeavesAFinishedLineStandingAsItEndedAndStartsTheNextBelow)
{
    status.start("a.wav");
    status.set(10, "", true);
    terminal.take();
    // Not drawn yet when it comes, but the line ends with it.
    status.set(std::nullopt, "committed", false);
    status.start("b.wav");
    EXPECT_EQ(terminal.take(), redrawn("a.wav  committed") + "\n");
    status.set(std::nullopt, "importing", true);
    status.finish();
    EXPECT_EQ(terminal.take(), redrawn("b.wav  importing") + "\n");
    EXPECT_FALSE(status.isActive());
    status.set(50, "", true);
    status.finish();
    EXPECT_EQ(terminal.take(), "");
}

TEST_F(StatusLineOnATerminal, ClearsTheLineForGood)
{
    status.start("clip.mov");
    status.set(std::nullopt, "3/14", true);
    status.clear();
    EXPECT_EQ(terminal.take(), redrawn("clip.mov  3/14") + "\r\x1b[K");
    status.set(std::nullopt, "4/14", true);
    status.finish();
    EXPECT_EQ(terminal.take(), "");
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

TEST(StatusLine, ShortensALongNameThenTheBarSoThatTheTextFitsTheTerminal)
{
    const struct {
        const char* label;
        int columns;
        std::string name;
        std::string line;
    } cases[] = {
        {"fits as it is", 80, "clip.mov", "clip.mov  [######..................]  25%  1.2 MB"},
        {"shortened by its end", 60, "a-very-long-delivery-name-from-the-service.mov",
         "a-very-long-deliv\u2026  [######..................]  25%  1.2 MB"},
        {"between characters", 56, "\u00e9t\u00e9-\u00e9t\u00e9-\u00e9t\u00e9-\u00e9t\u00e9.wav",
         "\u00e9t\u00e9-\u00e9t\u00e9-\u00e9t\u00e9-\u00e9\u2026  [######..................]  25%  1.2 MB"},
        // Then the bar gives way, to no fewer than eight cells; narrower
        // still, the line is cut at its end.
        {"the bar narrower", 40, "a-very-long-delivery-name.mov", "a-very-long\u2026  [##........]  25%  1.2 MB"},
        {"never below a dozen characters and eight cells", 30, "a-very-long-delivery-name.mov",
         "a-very-long\u2026  [##......]  25%"},
    };
    for (const auto& c : cases) {
        PseudoTerminal terminal(c.columns);
        TerminalLine line(terminal.terminal());
        StatusLine status(line);
        status.start(c.name);
        status.set(25, "1.2 MB", true);
        EXPECT_EQ(terminal.take(), redrawn(c.line)) << c.label;
    }
}

TEST(TerminalLine, CutsTheLineToTheTerminalsWidthBetweenCharacters)
{
    PseudoTerminal terminal(8);
    TerminalLine line(terminal.terminal());
    line.show("abcdefghij");
    // One column stays free.
    EXPECT_EQ(terminal.take(), redrawn("abcdefg"));
    line.show("\xc3\xa9t\xc3\xa9 \xe2\x86\x92 automne");
    EXPECT_EQ(terminal.take(), redrawn("\xc3\xa9t\xc3\xa9 \xe2\x86\x92 a"));
    line.keep();
    line.keep();
    EXPECT_EQ(terminal.take(), "\n");
}

} // namespace
