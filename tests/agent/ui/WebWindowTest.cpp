#include "webwindow/WebWindow.h"

#include <QKeySequence>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The helper's window on a channel of the test's own: what the helper
// would tell the agent arrives at `fromWindow`.
class WebWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(::pipe2(toWindow, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(fromWindow, O_CLOEXEC | O_NONBLOCK), 0);
    }

    void TearDown() override
    {
        for (int descriptor : {toWindow[0], toWindow[1], fromWindow[0], fromWindow[1]})
            ::close(descriptor);
    }

    // What the window has told the agent so far.
    QByteArray told()
    {
        char buffer[4096];
        ssize_t length;
        while ((length = ::read(fromWindow[0], buffer, sizeof buffer)) > 0)
            m_told.append(buffer, qsizetype(length));
        return m_told;
    }

    int toWindow[2] = {-1, -1};
    int fromWindow[2] = {-1, -1};

private:
    QByteArray m_told;
};

} // namespace

TEST_F(WebWindowTest, EscapeAndControlWCloseItAsItsCloseBoxDoesAndTellTheAgent)
{
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        AgentChannel channel(toWindow[0], fromWindow[1]);
        WebWindow window(channel);
        window.resize(320, 200);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        const qsizetype closedBefore = told().count("\"closed\"");
        QTest::keySequence(&window, keys);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 2000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return told().count("\"closed\"") == closedBefore + 1; }, 2000))
            << told().toStdString();
    }
}
