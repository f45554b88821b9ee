#include "service/TARNServiceReply.h"

#include "core/ApplicationBundle.h"
#include "core/Defaults.h"
#include "core/XmlAdditions.h"
#include "service/TARNAgentServiceClient.h"

#include "support/AgentServiceCalls.h"
#include "support/DevServerProcess.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A "Download" answer for the stand-in's outbox whose audio element carries
// `extra` after its title.
QByteArray sidecarWith(const QByteArray& extra)
{
    return "<Download><Audio><Title>Night Drive</Title>" + extra + "</Audio></Download>";
}

// `levels` elements nested in one another around the text "deep".
QByteArray nested(int levels)
{
    return QByteArray("<n>").repeated(levels) + "deep" + QByteArray("</n>").repeated(levels);
}

// An agent signed in to a stand-in of its own.
class TARNServiceReplyTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        const QString token = server.signIn();
        ASSERT_FALSE(token.isEmpty());
        client.setSessionId(token);
        defaults.setString(QStringLiteral("tarnHost"), server.authority());
    }

    void setReplyBound(qint64 bytes)
    {
        defaults.setString(QStringLiteral("maximumServiceReplySize"), QString::number(bytes));
    }

    // The identifiers of the asset the poll offers, as the status and sidecar
    // calls send them.
    QHash<QString, QString> offeredAsset()
    {
        const TARNServiceReply poll = sendAndWait(client, TARNAgentOperation::DownloadAsset);
        EXPECT_FALSE(poll.failed()) << (poll.error() ? poll.error()->description.toStdString() : std::string());
        const pugi::xml_node audio = poll.root().child("Audio");
        return {{QStringLiteral("mediaID"), QString::fromUtf8(audio.child_value("MediaID"))},
                {QStringLiteral("mediaValueID"), QString::fromUtf8(audio.child_value("MediaValueID"))},
                {QStringLiteral("metaTypeID"), QString::fromUtf8(audio.child_value("MetaTypeID"))},
                {QStringLiteral("releaseID"), QStringLiteral("-1")}};
    }

    DevServerProcess server;
    QTemporaryDir folder;
    Defaults defaults{QStringLiteral("com.fenwhist.tarnapp"), folder.path()};
    TARNAgentServiceClient client{defaults, ApplicationBundle(folder.path())};
};

} // namespace

TEST_F(TARNServiceReplyTest, AReplyLargerThanTheBoundFailsTheCallAndSaysWhy)
{
    server.addDelivery(QStringLiteral("song.wav"), QByteArray(512, 's'),
                       sidecarWith("<Comment>" + QByteArray(8000, 'c') + "</Comment>"));
    setReplyBound(4096);

    const TARNServiceReply poll = sendAndWait(client, TARNAgentOperation::DownloadAsset);
    EXPECT_TRUE(poll.failed());
    EXPECT_FALSE(poll.root());
    EXPECT_TRUE(poll.body().isNull());
    ASSERT_TRUE(poll.error().has_value());
    EXPECT_EQ(poll.error()->domain, QStringLiteral("TARNReplyTooLarge"));
    EXPECT_EQ(poll.error()->description, QStringLiteral("The service's reply is larger than 4096 bytes"));

    // The synchronous call is bound alike.
    UrlError error;
    EXPECT_FALSE(client.webRequestWithUrlString(pathForOperation(TARNAgentOperation::DownloadAsset),
                                                client.formBodyForOperation(TARNAgentOperation::DownloadAsset),
                                                &error));
    EXPECT_EQ(error.description, QStringLiteral("The service's reply is larger than 4096 bytes"));

    // Without the setting the bound is a few megabytes, and the same reply
    // is read.
    defaults.removeObjectForKey(QStringLiteral("maximumServiceReplySize"));
    const TARNServiceReply unbound = sendAndWait(client, TARNAgentOperation::DownloadAsset);
    ASSERT_FALSE(unbound.failed());
    EXPECT_EQ(QString::fromUtf8(unbound.root().child("Audio").child_value("Comment")).size(), 8000);
}

TEST_F(TARNServiceReplyTest, AReplyOfExactlyTheBoundIsReadAndOneByteMoreIsNot)
{
    server.addDelivery(QStringLiteral("song.wav"), QByteArray(512, 's'),
                       sidecarWith("<Comment>" + QByteArray(3000, 'c') + "</Comment>"));
    const QHash<QString, QString> asset = offeredAsset();
    const TARNServiceReply measured = sendAndWait(client, TARNAgentOperation::GetAssetXml, asset);
    ASSERT_FALSE(measured.failed());
    const qint64 size = measured.body().size();
    ASSERT_GT(size, 3000);

    setReplyBound(size);
    const TARNServiceReply atTheBound = sendAndWait(client, TARNAgentOperation::GetAssetXml, asset);
    ASSERT_FALSE(atTheBound.failed()) << atTheBound.error()->description.toStdString();
    EXPECT_EQ(atTheBound.body(), measured.body());
    EXPECT_STREQ(atTheBound.root().name(), "Asset");

    setReplyBound(size - 1);
    const TARNServiceReply past = sendAndWait(client, TARNAgentOperation::GetAssetXml, asset);
    EXPECT_TRUE(past.failed());
    ASSERT_TRUE(past.error().has_value());
    EXPECT_EQ(past.error()->description, QStringLiteral("The service's reply is larger than %1 bytes").arg(size - 1));
}

TEST_F(TARNServiceReplyTest, AReplyNestedDeeperThanSixtyFourElementsFailsTheCallAndSaysWhy)
{
    // The poll's answer nests "Download", "Audio" and then the elements of
    // the comment: 62 of them make 64 levels, 63 make 65.
    struct Case {
        int commentLevels;
        bool read;
    };
    for (const Case& c : {Case{62, true}, Case{63, false}}) {
        SCOPED_TRACE(c.commentLevels);
        DevServerProcess::writeFile(server.statePath(QStringLiteral("outbox/song.wav.download.xml")),
                                    sidecarWith(nested(c.commentLevels)));
        DevServerProcess::writeFile(server.statePath(QStringLiteral("outbox/song.wav")), QByteArray(512, 's'));

        const TARNServiceReply poll = sendAndWait(client, TARNAgentOperation::DownloadAsset);
        EXPECT_EQ(poll.failed(), !c.read);
        if (c.read) {
            EXPECT_STREQ(poll.root().name(), "Download");
            EXPECT_EQ(safeStringValueForName(poll.root().child("Audio"), QStringLiteral("n")), QStringLiteral("deep"));
        } else {
            ASSERT_TRUE(poll.error().has_value());
            EXPECT_EQ(poll.error()->domain, TARNServiceReply::errorDomain);
            EXPECT_EQ(poll.error()->code, TARNServiceReply::NotXml);
            EXPECT_TRUE(poll.error()->description.contains(QStringLiteral("deeper than 64 levels")))
                << poll.error()->description.toStdString();
        }
    }
}
