#include "PlainSocket.h"
#include "support/DevServerProcess.h"
#include "support/RandomBytes.h"
#include "support/SocketProtocolClient.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// One command of the upload control port, as the uploader frames it: the text
// followed by zero bytes up to 2048.
QByteArray frame(quint16 port, const QByteArray& command)
{
    QByteArray text = "POST http://127.0.0.1:" + QByteArray::number(port) + "/" + command + " HTTP/1.0ENDMSG";
    // The guard keeps a text that is already an exact multiple of 2048 from gaining a whole frame
    // of zeros. A text of 500 bytes gets 1548 zeros; one of 5500 gets 644 and fills three frames.
    if (text.size() % 2048)
        text.append(QByteArray(2048 - text.size() % 2048, '\0'));
    return text;
}

QByteArray element(const char* name, const QByteArray& value)
{
    // The value goes in unescaped, which is what lets calls nest to build child elements. Plain
    // text holding a "<" or "&" would therefore change the markup.
    return "<" + QByteArray(name) + ">" + value + "</" + QByteArray(name) + ">";
}

// The values that tie the commands of one upload together. The token stays empty until a sign-in
// fills it; upload, asset and extension also make up the path that inboxFile reads.
struct AssetIds {
    QByteArray token;
    QByteArray upload = "up-1";
    QByteArray asset = "asset-1";
    QByteArray extension = ".mov";
};

QByteArray identity(const char* command, const AssetIds& ids)
{
    return element("agentToken", ids.token) + element("managerVersion", "3.1.9.0") + element("managerType", "1")
        + element("uploadGUID", ids.upload) + element("assetGUID", ids.asset) + element("extension", ids.extension);
    Q_UNUSED(command);
}

// The size is that of the whole file, even when the offset says that part of it has already been
// sent.
QByteArray uploadAsset(const AssetIds& ids, qint64 offset, qint64 size)
{
    return element("uploadAsset",
                   element("agentToken", ids.token) + element("managerVersion", "3.1.9.0") + element("managerType", "1")
                       + element("uploadGUID", ids.upload) + element("assetGUID", ids.asset)
                       + element("fileOffset", QByteArray::number(offset)) + element("extension", ids.extension)
                       + element("fileSize", QByteArray::number(size)) + element("dataSize", "65536"));
}

QByteArray shortCommand(const char* name, const AssetIds& ids)
{
    return element(name, identity(name, ids));
}

// Unlike the other commands, this one carries the token inside managerContact. The metadata is
// appended as it stands, so it must already be a complete element.
QByteArray commitAsset(const AssetIds& ids, const QByteArray& metadata)
{
    return element("commitAsset",
                   element("uploadGUID", ids.upload) + element("assetGUID", ids.asset)
                       + element("extension", ids.extension)
                       + element("managerContact",
                                 element("agentToken", ids.token) + element("schemaVersion", "1")
                                     + element("managerVersion", "3.1.9.0") + element("managerType", "1")
                                     + element("contactID", "1001") + element("contactListID", "2001"))
                       + metadata);
}

// Takes the text after "label - " up to a comma or a capital E, the latter so that a last value
// stops before ENDMSG: "FileOffset - 100000ENDMSG" gives "100000". A value with a capital E of its
// own would be cut there. A label that is not found gives an empty array, which toUInt turns into
// port 0.
QByteArray field(const QByteArray& reply, const char* label)
{
    const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(" - ([^,E]*)"));
    return pattern.match(QString::fromLatin1(reply)).captured(1).trimmed().toLatin1();
}

// The digest comes as 32 lower-case hex digits, and the tests compare it as text, so case matters.
QByteArray md5(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

// Each test gets a fixture of its own, and with it its own server object, so faults and uploads do
// not carry over from one test to the next.
class DevServerSocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests may rely on a
        // ready server and a token that is not empty.
        ASSERT_TRUE(server.isReady()) << server.standardError().toStdString();
        ids.token = server.signIn().toLatin1();
        ASSERT_FALSE(ids.token.isEmpty());
    }

    // Sends one command on a control connection of its own and answers the
    // server's reply.
    QByteArray command(const QByteArray& xml)
    {
        PlainSocket control(server.host(), server.uploadPort());
        EXPECT_TRUE(control.send(frame(server.uploadPort(), xml)));
        // The terminator is part of what is returned, which is why the expected error replies end
        // in ENDMSG.
        return control.receive("ENDMSG");
    }

    // Sends `data` from `offset` on the data port the reply to an upload
    // command named; answers the acknowledgement.
    QByteArray sendData(const QByteArray& reply, const QByteArray& data, qint64 offset, bool* reset = nullptr)
    {
        // The port is read afresh from each reply. A reply without one gives port 0, and the
        // connection check below then fails.
        PlainSocket channel(server.host(), quint16(field(reply, "DynamicPort").toUInt()));
        EXPECT_TRUE(channel.isConnected());
        // The data is always the whole file and the offset counts from its start; an offset at the
        // end sends the terminator alone. The result of the send is not checked, because a server
        // told to drop the connection may cut it short.
        channel.send(data.mid(offset) + "ENDMSG");
        const QByteArray acknowledgement = channel.receive("ENDMSG");
        // Asked only after the receive, since that is where a broken connection shows itself.
        if (reset)
            *reset = channel.wasReset();
        return acknowledgement;
    }

    // The asset names both the folder and the file, as in inbox/up-1/asset-1/asset-1.mov. A file
    // that cannot be opened reads as an empty array.
    QByteArray inboxFile(const AssetIds& which) const
    {
        QFile file(server.statePath(QStringLiteral("inbox/%1/%2/%2%3")
                                        .arg(QString::fromLatin1(which.upload), QString::fromLatin1(which.asset),
                                             QString::fromLatin1(which.extension))));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A whole upload of `data` under `which`, as a well-behaved client makes it.
    void uploadWhole(const AssetIds& which, const QByteArray& data)
    {
        const QByteArray reply = command(uploadAsset(which, 0, data.size()));
        // An ASSERT here leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(reply.startsWith("ACK: Success")) << reply.toStdString();
        ASSERT_EQ(field(reply, "FileOffset"), "0");
        EXPECT_TRUE(sendData(reply, data, 0).contains("ACK: Success"));
        // The digest is asked for before the commit, while the upload is still open, and the inbox
        // is read only after the commit has been acknowledged.
        EXPECT_EQ(field(command(shortCommand("fileVerification", which)), "MD5"), md5(data));
        EXPECT_TRUE(command(commitAsset(which, "<asset><title>T</title></asset>")).startsWith("ACK: Success"));
        EXPECT_EQ(inboxFile(which), data);
    }

    DevServerProcess server;
    AssetIds ids;
};

} // namespace

TEST_F(DevServerSocketTest, AnUploadArrivesIsVerifiedAndIsCommittedWithItsMetadata)
{
    // Empty, exactly two chunks, and a last chunk that is not full.
    for (const qsizetype size : {0, 131072, 200001}) {
        // Names the size in failures reported from inside uploadWhole, which would otherwise look
        // alike for all three.
        SCOPED_TRACE(size);
        AssetIds which = ids;
        // A separate asset for each size keeps the uploads apart within the one upload folder.
        // With chunks of 65536, the last size makes three full ones and a rest of 3393 bytes.
        which.asset = "asset-" + QByteArray::number(size);
        uploadWhole(which, randomBytes(size, quint32(size)));
    }
    QFile metadata(server.statePath(QStringLiteral("inbox/up-1/asset-200001/metadata.xml")));
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    EXPECT_TRUE(metadata.readAll().contains("<title>T</title>"));
    EXPECT_TRUE(QFileInfo(server.statePath(QStringLiteral("inbox/up-1/asset-200001/commit.xml"))).isFile());
}

TEST_F(DevServerSocketTest, ADroppedDataConnectionResumesAtTheServersOffset)
{
    const QByteArray data = randomBytes(300000, 7);
    // Set before the command, so that the data connection that follows is the one cut after 100000
    // of the 300000 bytes.
    ASSERT_TRUE(server.setFaults("uploadDropAfterBytes=100000"));
    const QByteArray first = command(uploadAsset(ids, 0, data.size()));
    bool reset = false;
    EXPECT_FALSE(sendData(first, data, 0, &reset).contains("ACK: Success"));
    EXPECT_TRUE(reset) << "a dropped connection reads as broken, not as ended";

    // The client's own count may be ahead of what arrived: the server's wins.
    const QByteArray second = command(uploadAsset(ids, 196608, data.size()));
    // The client claims 196608, three full chunks, but the reply must name the 100000 bytes that
    // the server kept. Sending from the claimed offset would leave a gap, which the digest of the
    // whole file below would show.
    ASSERT_EQ(field(second, "FileOffset"), "100000") << second.toStdString();
    EXPECT_TRUE(sendData(second, data, 100000).contains("ACK: Success"));
    EXPECT_EQ(field(command(shortCommand("fileVerification", ids)), "MD5"), md5(data));

    // A cancelled upload starts again from nothing.
    EXPECT_TRUE(command(shortCommand("cancelUpload", ids)).startsWith("ACK: Success"));
    EXPECT_EQ(field(command(uploadAsset(ids, 0, data.size())), "FileOffset"), "0");
}

TEST_F(DevServerSocketTest, FaultSwitchesAnswerAnErrorCorruptTheDigestAndRefuseADataPort)
{
    const QByteArray data = randomBytes(5000, 3);
    ASSERT_TRUE(server.setFaults("uploadErrorCommand=uploadAsset&uploadErrorCode=53"));
    EXPECT_EQ(command(uploadAsset(ids, 0, data.size())), "ACK: ERROR, Code - 53ENDMSG");

    ASSERT_TRUE(server.setFaults("refuseDataPort=1"));
    const QByteArray refused = command(uploadAsset(ids, 0, data.size()));
    ASSERT_TRUE(refused.startsWith("ACK: Success"));
    // The command itself succeeds and names a port; the refusal shows only when the client tries
    // to connect to it.
    EXPECT_FALSE(PlainSocket(server.host(), quint16(field(refused, "DynamicPort").toUInt())).isConnected());

    // Each fault was armed once: the next attempt goes through.
    const QByteArray reply = command(uploadAsset(ids, 0, data.size()));
    EXPECT_TRUE(sendData(reply, data, 0).contains("ACK: Success"));
    ASSERT_TRUE(server.setFaults("corruptMD5=1"));
    const QByteArray corrupted = field(command(shortCommand("fileVerification", ids)), "MD5");
    // The corrupted digest still has the right length, so only a comparison with the real one can
    // tell. The second request then gives the right digest, which shows that the stored data was
    // not touched.
    EXPECT_EQ(corrupted.size(), 32);
    EXPECT_NE(corrupted, md5(data));
    EXPECT_EQ(field(command(shortCommand("fileVerification", ids)), "MD5"), md5(data));

    EXPECT_TRUE(command(shortCommand("cleanUpload", ids)).startsWith("ACK: Success"));
    EXPECT_EQ(command(commitAsset(ids, "<asset/>")), "ACK: ERROR, Code - 130ENDMSG") << "cleaned up, nothing to commit";
}

TEST_F(DevServerSocketTest, CommandsThatCannotBeHonouredGetTheProtocolsErrorCodes)
{
    // This test talks to a server of its own, because it needs a second user who may sign in but
    // not upload. Tokens and ports must therefore come from twoUsers and not from the fixture.
    DevServerProcess twoUsers({}, R"({"users": [{"name": "up", "password": "pw"},
                                               {"name": "viewer", "password": "pw", "canUpload": false}]})");
    ASSERT_TRUE(twoUsers.isReady());
    AssetIds good = ids;
    good.token = twoUsers.signIn(QStringLiteral("up"), QStringLiteral("pw")).toLatin1();
    AssetIds viewer = good;
    viewer.token = twoUsers.signIn(QStringLiteral("viewer"), QStringLiteral("pw")).toLatin1();
    // Copies the good identifiers and changes the copy, so that each case differs from a valid
    // command in one field and its error code can be put down to that field.
    const auto with = [&good](auto change) {
        AssetIds changed = good;
        change(changed);
        return changed;
    };
    struct Case {
        const char* label;
        QByteArray text;
        const char* answer;
    };
    const quint16 port = twoUsers.uploadPort();
    // Swapping "POST" for "GET " keeps the length, so that frame stays a full multiple of 2048 and
    // only the method is wrong.
    const Case cases[] = {
        {"unknown command", frame(port, "<deleteEverything/>"), "ACK: ERROR, Code - 51ENDMSG"},
        {"no XML", frame(port, "hello"), "ACK: ERROR, Code - 50ENDMSG"},
        {"not a POST", frame(port, uploadAsset(good, 0, 1)).replace(0, 4, "GET "), "ACK: ERROR, Code - 50ENDMSG"},
        {"unknown token", frame(port, uploadAsset(with([](AssetIds& i) { i.token = "nobody"; }), 0, 1)),
         "ACK: ERROR, Code - 20ENDMSG"},
        {"no upload right", frame(port, uploadAsset(viewer, 0, 1)), "ACK: ERROR, Code - 10ENDMSG"},
        {"no upload GUID", frame(port, uploadAsset(with([](AssetIds& i) { i.upload = ""; }), 0, 1)),
         "ACK: ERROR, Code - 100ENDMSG"},
        {"asset GUID leaving the folder",
         frame(port, uploadAsset(with([](AssetIds& i) { i.asset = "../../x"; }), 0, 1)),
         "ACK: ERROR, Code - 101ENDMSG"},
        {"extension with a separator", frame(port, uploadAsset(with([](AssetIds& i) { i.extension = "/../x"; }), 0, 1)),
         "ACK: ERROR, Code - 102ENDMSG"},
        {"commit of nothing", frame(port, commitAsset(good, "<asset/>")), "ACK: ERROR, Code - 130ENDMSG"},
        {"verification of nothing", frame(port, shortCommand("fileVerification", good)), "ACK: ERROR, Code - 50ENDMSG"},
    };
    // A new connection for each case, so that one refused command cannot affect the answer to the
    // next.
    for (const Case& c : cases) {
        PlainSocket control(twoUsers.host(), port);
        ASSERT_TRUE(control.send(c.text)) << c.label;
        EXPECT_EQ(control.receive("ENDMSG"), c.answer) << c.label;
    }
    // A command may run on over several frames; the commit is the one that grows.
    PlainSocket control(twoUsers.host(), port);
    // The 5000 characters alone exceed two frames, so the server has to gather at least three
    // before it finds the end of the command.
    const QByteArray metadata = "<asset><notes>" + QByteArray(5000, 'n') + "</notes></asset>";
    control.send(frame(port, commitAsset(good, metadata)));
    EXPECT_EQ(control.receive("ENDMSG"), "ACK: ERROR, Code - 130ENDMSG") << "read whole, refused for want of data";

    // The listing comes sorted by name and must match exactly, so an entry that a crafted GUID or
    // extension had put into the state folder would show. The check after it looks beside that
    // folder.
    EXPECT_EQ(QDir(twoUsers.statePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"cache", "delivered", "inbox", "outbox", "partial", "sessions.json", "upload-calls.jsonl"}));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(twoUsers.statePath()).path() + QStringLiteral("/x")));
}

TEST_F(DevServerSocketTest, SurvivesRandomTruncatedAndAbandonedFramesAndStillServesACleanSession)
{
    // The fixed seed gives the same sequence of choices in every run, so a failing round can be
    // repeated.
    QRandomGenerator generator(2026);
    const QByteArray valid = frame(server.uploadPort(), uploadAsset(ids, 0, 1000));
    for (int round = 0; round < 150; ++round) {
        PlainSocket control(server.host(), server.uploadPort());
        ASSERT_TRUE(control.isConnected()) << "round " << round;
        QByteArray junk;
        switch (round % 5) {
        case 0: // random bytes of any length
            junk = randomBytes(generator.bounded(6000), generator.generate());
            break;
        case 1: // a valid frame cut short
            // The bound is exclusive: at most 2047 bytes are kept, and possibly none.
            junk = valid.left(generator.bounded(2048));
            break;
        case 2: // a valid frame with random bytes flipped
            junk = valid;
            for (int i = 0; i < 20; ++i)
                junk[generator.bounded(int(junk.size()))] = char(generator.bounded(256));
            break;
        case 3: // frames that never end their command
            junk = QByteArray(2048 * 40, 'A');
            break;
        case 4: // a valid frame, then the client vanishes before the reply
            junk = valid;
            break;
        }
        // The result is ignored, as the server may close the connection while junk is still
        // arriving.
        control.send(junk);
        // Odd rounds end their sending side, even ones just drop the socket at the end of the
        // round. Since 5 is odd, each kind of junk meets both endings, 15 times each.
        if (round % 2)
            control.shutdownSending();
    }
    // A data port left waiting and one fed garbage.
    const QByteArray reply = command(uploadAsset(ids, 0, 10));
    PlainSocket garbage(server.host(), quint16(field(reply, "DynamicPort").toUInt()));
    // A hundred bytes for a file announced as 10, without a terminator.
    garbage.send(QByteArray(100, 'g'));
    EXPECT_EQ(garbage.receive("ENDMSG"), "ACK: ERROR, Code - 52ENDMSG");
    command(uploadAsset(ids, 0, 10));

    ASSERT_TRUE(server.isRunning());
    AssetIds clean = ids;
    // A new asset name, because commands for the default one were sent above and two data ports
    // were opened for it.
    clean.asset = "after-the-storm";
    uploadWhole(clean, randomBytes(70000, 11));
}

TEST_F(DevServerSocketTest, TheDownloadServerSendsFromTheOffsetAndEndsByClosing)
{
    const QByteArray data = randomBytes(250000, 5);
    server.addDelivery(QStringLiteral("clip.mov"), data);
    const auto fetch = [this](const QByteArray& token, const QByteArray& name, qint64 offset, bool* reset = nullptr) {
        PlainSocket socket(server.host(), server.downloadPort());
        // The request ends with the blank line of HTTP; it has neither the ENDMSG nor the padding
        // of the upload frames.
        socket.send("GET http://127.0.0.1:" + QByteArray::number(server.downloadPort()) + "/"
                    + element("downloadAsset",
                              element("agentToken", token) + element("metaTypeID", "1") + element("filename", name)
                                  + element("fileOffset", QByteArray::number(offset)) + element("fileLocationID", "1"))
                    + " HTTP/1.0\r\n\r\n");
        // Without a terminator to wait for, this reads until the connection ends. Whether it was
        // closed or reset can be asked only afterwards.
        const QByteArray received = socket.receive();
        if (reset)
            *reset = socket.wasReset();
        EXPECT_TRUE(socket.wasClosed() || socket.wasReset()) << "ends by closing";
        return received;
    };

    // Starts as the opposite of what is expected, so that the check passes only if fetch has
    // really set it.
    bool reset = true;
    EXPECT_EQ(fetch(ids.token, "clip.mov", 0, &reset), data);
    EXPECT_FALSE(reset);
    EXPECT_EQ(fetch(ids.token, "clip.mov", 10), data.mid(10));
    // An offset equal to the size is valid and gives no bytes with an orderly close; one byte
    // further, in the list below, is refused with a reset.
    EXPECT_EQ(fetch(ids.token, "clip.mov", data.size()), QByteArray());

    // Refusals reset the connection, so that a client never takes them for
    // an empty file.
    for (const auto& [token, name, offset] : {std::tuple{QByteArray("nobody"), QByteArray("clip.mov"), qint64(0)},
                                              std::tuple{ids.token, QByteArray("other.mov"), qint64(0)},
                                              std::tuple{ids.token, QByteArray("clip.mov"), qint64(data.size() + 1)}}) {
        reset = false;
        EXPECT_EQ(fetch(token, name, offset, &reset), QByteArray()) << name.toStdString();
        EXPECT_TRUE(reset) << name.toStdString();
    }

    // A drop after 10 bytes, then the rest from offset 10 on the next
    // connection, makes up the whole file.
    ASSERT_TRUE(server.setFaults("downloadDropAfterBytes=10"));
    const QByteArray head = fetch(ids.token, "clip.mov", 0, &reset);
    EXPECT_EQ(head, data.left(10));
    EXPECT_TRUE(reset);
    // The fault has been used up by the first fetch, so this one delivers the remaining 249990
    // bytes.
    EXPECT_EQ(head + fetch(ids.token, "clip.mov", 10), data);

    const QJsonArray calls = server.journal(QStringLiteral("download-calls"));
    QList<qint64> offsets;
    for (const QJsonValue& call : calls)
        if (call[QStringLiteral("operation")].toString() == QLatin1String("socket"))
            offsets << call[QStringLiteral("fileOffset")].toInteger();
    // The three full answers come first, then the dropped fetch and its continuation. The three
    // refused requests in between leave no socket entry.
    EXPECT_EQ(offsets, (QList<qint64>{0, 10, 250000, 0, 10}));
}

TEST_F(DevServerSocketTest, ADropBreaksBothConnectionsSoAClientThatWaitsForBothResumes)
{
    const QByteArray data = randomBytes(400000, 21);
    ASSERT_TRUE(server.setFaults("uploadDropAfterBytes=150000&uploadDropTimes=2"));
    SocketProtocolClient client(server.host(), server.uploadPort());
    SocketProtocolClient::Asset asset{ids.token, ids.upload, ids.asset, ids.extension};

    const SocketProtocolClient::Result result = client.upload(asset, data);

    EXPECT_TRUE(result.committed) << result.failure.toStdString();
    EXPECT_EQ(result.sessions, 3);
    EXPECT_EQ(result.offsets, (QList<qint64>{0, 150000, 300000}))
        << "each session resumed where the server's copy ended";
    EXPECT_EQ(inboxFile(ids), data);
}
