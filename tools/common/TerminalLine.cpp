#include "common/TerminalLine.h"

#include "common/FileDescriptor.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace {

// The first `characters` characters of UTF-8 `text`: a cut never splits a
// character's bytes.
std::string leftCharacters(const std::string& text, std::size_t characters)
{
    std::size_t counted = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte that starts a character (anything but 10xxxxxx).
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && counted++ == characters)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

TerminalLine::TerminalLine(int descriptor)
    : m_descriptor(descriptor)
    , m_isTerminal(descriptor >= 0 && ::isatty(descriptor) == 1)
{
}

int TerminalLine::columns() const
{
    winsize size{};
    if (m_isTerminal && ::ioctl(m_descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

void TerminalLine::show(const std::string& text)
{
    if (!m_isTerminal)
        return;
    // One column stays free: a line that fills the last one moves the cursor
    // below it on some terminals.
    const std::size_t width = std::size_t(std::max(columns() - 1, 1));
    writeAll(m_descriptor, "\r" + leftCharacters(text, width) + "\x1b[K");
    m_shown = true;
}

void TerminalLine::keep()
{
    if (!m_shown)
        return;
    writeAll(m_descriptor, "\n");
    m_shown = false;
}

void TerminalLine::wipe()
{
    if (!m_shown)
        return;
    writeAll(m_descriptor, "\r\x1b[K");
    m_shown = false;
}
