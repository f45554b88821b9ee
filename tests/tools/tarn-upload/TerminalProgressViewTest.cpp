#include "tarn-upload/TerminalProgressView.h"

#include "common/Console.h"
#include "support/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// A console whose standard error is a pseudo-terminal: the view's status
// line draws there.
struct TerminalConsole {
    TerminalConsole()
    {
        const int saved = ::dup(2);
        ::dup2(terminal.terminal(), 2);
        console = std::make_unique<Console>(QStringLiteral("tarn-upload"), Console::StatusOnError::Keep);
        ::dup2(saved, 2);
        ::close(saved);
    }

    // Every state the line was drawn in.
    std::vector<std::string> states()
    {
        drawn += terminal.take();
        std::vector<std::string> lines;
        for (std::size_t start = drawn.find('\r'); start != std::string::npos;) {
            const std::size_t next = drawn.find('\r', start + 1);
            std::string line
                = drawn.substr(start + 1, next == std::string::npos ? std::string::npos : next - start - 1);
            lines.push_back(line.substr(0, line.find("\x1b[K")));
            start = next;
        }
        return lines;
    }

    // The last state drawn of the line: what follows the last carriage return.
    std::string lastLine()
    {
        drawn += terminal.take();
        const std::size_t start = drawn.rfind('\r');
        std::string line = start == std::string::npos ? drawn : drawn.substr(start + 1);
        const std::size_t end = line.find("\x1b[K");
        return end == std::string::npos ? line : line.substr(0, end);
    }

    PseudoTerminal terminal;
    std::unique_ptr<Console> console;
    std::string drawn;
};

// What the upload session tells the window for one file, as it tells it:
// the preparing step, then bytes flowing.
void prepareThenSend(TerminalProgressView& view, int filePercent, int totalPercent)
{
    view.showTotalProgressText(QStringLiteral("Processing..."));
    view.showTotalProgress(0, true);
    view.showAssetName(QStringLiteral("song.wav"));
    view.showAssetProgress(0, true);
    view.showAssetProgressText(QStringLiteral("Preparing the upload..."));
    view.showAssetProgress(filePercent, false);
    view.showTotalProgress(totalPercent, false);
    view.showAssetProgressText(QStringLiteral("7.00 MiB of 20.00 MiB (%1%)").arg(filePercent));
    view.showTotalProgressText(
        QStringLiteral("7.00 MiB of 38.89 MiB (%1%) at 1.00 MiB/s, 00:32 left").arg(totalPercent));
    view.close();
}

} // namespace

TEST(TerminalProgressView, TheBarAndItsTextShowTheSamePercentOnceBytesFlow)
{
    const struct {
        const char* name;
        QStringList files;
        int filePercent;
        int totalPercent;
    } cases[] = {
        {"one file", {"song.wav"}, 35, 35},
        {"the first of two", {"song.wav", "other.wav"}, 35, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TerminalConsole screen;
        TerminalProgressView view(*screen.console);
        view.showQueuedAssets(c.files);

        prepareThenSend(view, c.filePercent, c.totalPercent);

        // A step's label never stands beside a bar of bytes.
        for (const std::string& state : screen.states()) {
            EXPECT_FALSE(
                state.find('[') != std::string::npos
                && (state.find("Preparing") != std::string::npos || state.find("Processing") != std::string::npos))
                << state;
        }
        const std::string line = screen.lastLine();
        const std::string percent = std::to_string(c.filePercent) + "%";
        // The bar's own figure, then the file's bytes with the same one.
        EXPECT_NE(line.find("]  " + percent), std::string::npos) << line;
        EXPECT_NE(line.find("(" + percent + ")"), std::string::npos) << line;
        EXPECT_EQ(line.find("Preparing"), std::string::npos) << line;
        // The whole session's figure, when it is another, is named as such.
        const std::string total = "(" + std::to_string(c.totalPercent) + "%)";
        if (c.totalPercent != c.filePercent) {
            EXPECT_NE(line.find("all files: 7.00 MiB of 38.89 MiB " + total), std::string::npos) << line;
        }
    }
}
