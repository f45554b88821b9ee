#pragma once

#include "service/TARNAgentServiceClient.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

// Sends `operation` through the agent's client and runs the event loop until
// its completion comes (at most 20 seconds); a missing completion fails the
// test and answers an empty reply.
inline TARNServiceReply sendAndWait(TARNAgentServiceClient& client, TARNAgentOperation operation,
                                    const QHash<QString, QString>& values = {})
{
    QEventLoop loop;
    std::optional<TARNServiceReply> reply;
    client.sendOperation(operation, values, [&](const TARNServiceReply& answer) {
        reply = answer;
        loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(reply.has_value()) << "no completion";
    return reply.value_or(TARNServiceReply());
}
