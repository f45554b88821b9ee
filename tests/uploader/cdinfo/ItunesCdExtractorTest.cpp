#include "core/ApplicationBundle.h"
#include "core/ScriptRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the global namespace,
// where QString lives, and not in the unnamed one below. With it a failed comparison shows
// readable text.
static void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << qPrintable(text) << '"';
}

namespace {

// The build has to define the macro as a string literal, because QStringLiteral accepts nothing
// else.
const QString extractorPath = QStringLiteral(ITUNES_CD_EXTRACTOR_PATH);
const char* const deviceVariable = "TARN_CD_DEVICE";

// One second of CD audio: 75 sectors of 2,352 bytes, 16-bit stereo at 44.1 kHz.
constexpr qsizetype bytesPerSecond = 75 * 2352;
// The cue sheets written out by hand below place their tracks at 00:00, 00:02, 00:04 and 00:06, so
// they have to change together with this value. One track takes 2 * 176,400 = 352,800 bytes.
constexpr int secondsPerTrack = 2;

struct ProgramRun {
    // Stays -1 when the program did not finish normally, which matches none of the exit codes the
    // tests expect (0, 1 and 2).
    int exitCode = -1;
    QByteArray output;
    QByteArray error;
};

// Runs the program with the disc named by `device` (none: the variable unset).
ProgramRun runExtractor(const QStringList& arguments, const std::optional<QString>& device)
{
    // The variable is removed before it is set, so a value inherited from the shell that runs the
    // tests cannot reach the program when no device is given.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QString::fromLatin1(deviceVariable));
    if (device)
        environment.insert(QString::fromLatin1(deviceVariable), *device);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(extractorPath, arguments);
    ProgramRun run;
    // The wait also returns false when the program could not be started. A crash ends the wait
    // successfully and shows in exitStatus() alone, hence the second condition.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        // ADD_FAILURE records the failure without returning; the ASSERT macros cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "the program did not exit normally";
        // After a timeout the program is still running, so it is killed and waited for before the
        // QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitCode();
    run.output = process.readAllStandardOutput();
    run.error = process.readAllStandardError();
    return run;
}

bool isUtf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would keep it and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works when its result becomes a text.
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The CD information dictionary of an answer, checked on the way: one object
// whose only member "result" is a text, and that text one JSON object, both
// valid UTF-8.
QJsonObject cdInformation(const ProgramRun& run)
{
    // These checks do not stop the function. After a failure it goes on and returns whatever was
    // parsed, at worst an empty object, so callers can look up members without a further test.
    EXPECT_EQ(run.exitCode, 0) << run.error.constData();
    EXPECT_TRUE(run.error.isEmpty()) << run.error.constData();
    EXPECT_TRUE(isUtf8(run.output));
    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(run.output, &parseError);
    EXPECT_EQ(parseError.error, QJsonParseError::NoError) << run.output.constData();
    // An answer that is not an object gives an empty object here and so an empty key list, which
    // fails this comparison too.
    EXPECT_EQ(answer.object().keys(), QStringList{QStringLiteral("result")});
    const QJsonValue result = answer.object().value(QStringLiteral("result"));
    EXPECT_TRUE(result.isString());
    // The inner JSON was unescaped when the outer one was parsed, so it is encoded again to be
    // parsed as a document of its own.
    const QByteArray text = result.toString().toUtf8();
    const QJsonDocument information = QJsonDocument::fromJson(text, &parseError);
    EXPECT_EQ(parseError.error, QJsonParseError::NoError) << text.constData();
    EXPECT_TRUE(information.isObject());
    return information.object();
}

// CD-Text as a drive reads it from the disc's lead-in: 18-byte packs, each
// of one field type, carrying 12 bytes of the field's NUL-terminated texts
// (the disc's, then each track's) run on from pack to pack, with a CRC; three
// size-information packs at the end name the character set. Unlike a cue
// sheet, these bytes can hold any character, a double quote included.
class CdTextPacks {
public:
    // The field's texts, the disc's first and then one per track.
    void addField(quint8 packType, const QList<QByteArray>& texts)
    {
        // Joins the texts with their terminating NULs and cuts the result every 12 bytes,
        // regardless of where a text ends. "Album" and "Song" give 6 + 5 = 11 bytes, hence one
        // pack with one NUL of padding.
        QByteArray run;
        // One entry per byte of the run, so a pack's header can be looked up by the offset at
        // which the pack starts.
        std::vector<std::pair<int, int>> owners; // (track, position in its text)
        for (int track = 0; track < texts.size(); ++track) {
            const QByteArray text = texts[track] + '\0';
            for (int position = 0; position < text.size(); ++position)
                owners.emplace_back(track, position);
            run += text;
        }
        for (qsizetype start = 0; start < run.size(); start += 12) {
            // The header describes the text that owns the pack's first byte, and how many bytes of
            // that text came before, capped at 15. With two texts of 28 characters, each 29 bytes
            // with its NUL, the pack at offset 24 gets track 0 and position 15 (from 24), and the
            // one at 36 gets track 1 and position 7.
            const auto [track, position] = owners[start];
            addPack(packType, quint8(track), quint8(qMin(position, 15)), run.mid(start, 12).leftJustified(12, '\0'));
        }
        // Taking the maximum lets fields be added in any order: one with a text for the disc alone
        // does not lower the number.
        m_lastTrack = qMax(m_lastTrack, int(texts.size()) - 1);
    }

    // Works on a copy, so the size packs never enter this object's own bytes and it can be called
    // again, with another character set too. Call it after the last addField, since the counts and
    // the final sequence number are taken here.
    QByteArray bytes(quint8 characterSet) const
    {
        CdTextPacks all = *this;
        std::vector<int> counts = m_packCountByType;
        // The size packs count themselves, but the table has to be complete before they are added,
        // so their number is filled in by hand.
        counts[0x0f] = 3;
        QByteArray information;
        information += char(characterSet);
        information += char(1);
        information += char(m_lastTrack);
        information += char(0);
        for (const int count : counts)
            information += char(count);
        // m_sequence is the next free number and the three size packs take it and the two after
        // it. With two field packs, numbered 0 and 1, the size packs are 2, 3 and 4, and 4 is
        // stored. The seven zeros after it stand for the other blocks.
        information += char(m_sequence + 2); // the last pack of block 0
        information += QByteArray(7, '\0');
        information += char(0x09); // block 0 is in English
        information += QByteArray(7, '\0');
        // The table is 4 + 16 + 8 + 8 = 36 bytes, exactly three packs of 12. In these packs the
        // track byte holds the part number, 0 to 2.
        for (int part = 0; part < 3; ++part)
            all.addPack(0x8f, quint8(part), 0, information.mid(part * 12, 12));
        return all.m_bytes;
    }

private:
    // `text` must be exactly 12 bytes: with the 4 header bytes and the 2 of the CRC that makes 18.
    // Nothing here pads or cuts it; addField pads its last piece.
    void addPack(quint8 packType, quint8 track, quint8 position, const QByteArray& text)
    {
        QByteArray pack;
        pack += char(packType);
        pack += char(track);
        // Numbering runs on across fields and starts at 0. It is stored in one byte, so it would
        // wrap after 256 packs.
        pack += char(m_sequence++);
        pack += char(position);
        pack += text;
        // Covers the 16 bytes before it, header included, and is stored high byte first.
        const quint16 crc = crc16(pack);
        pack += char(crc >> 8);
        pack += char(crc & 0xff);
        m_bytes += pack;
        // The low four bits of the type select the counter, so 0x80 counts at index 0, 0x87 at 7
        // and 0x8f at 15, always within the 16 entries.
        ++m_packCountByType[packType & 0x0f];
    }

    // CRC-16/CCITT (x^16 + x^12 + x^5 + 1), stored inverted.
    static quint16 crc16(const QByteArray& bytes)
    {
        quint16 crc = 0;
        for (const char c : bytes) {
            // Going through quint8 keeps a byte of 0x80 or more from being sign-extended where
            // char is signed, which would flip bits of the upper half wrongly or leave the range.
            crc ^= quint16(quint8(c) << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        }
        // Because of the inversion, sixteen zero bytes give 0xffff and not 0.
        return ~crc;
    }

    QByteArray m_bytes;
    std::vector<int> m_packCountByType = std::vector<int>(16, 0);
    int m_sequence = 0;
    // Starts at 1, so the size information names at least one track even if no field carries a
    // track's text.
    int m_lastTrack = 1;
};

// Disc images in a folder of their own: a cue sheet and its BIN file (libcdio
// takes the BIN file beside the cue sheet under the same name), each track
// secondsPerTrack of silence.
class ItunesCdExtractorTest : public testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no image is written without a
    // folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // The cue sheet `cue` of a disc of `trackCount` tracks, as a path.
    QString writeImage(const QString& name, const QByteArray& cue, int trackCount)
    {
        // A MODE1/2352 data track has the same raw sector size as audio, so the calculation holds
        // for mixed discs as well. `name` must match the FILE line inside `cue`.
        writeFile(name + QStringLiteral(".bin"), QByteArray(bytesPerSecond * secondsPerTrack * trackCount, '\0'));
        writeFile(name + QStringLiteral(".cue"), cue);
        return dir.filePath(name + QStringLiteral(".cue"));
    }

    // A disc of `trackCount` audio tracks whose CD-Text is `packs`.
    QString writePackedImage(const QString& name, const QByteArray& packs, int trackCount)
    {
        writeFile(name + QStringLiteral(".cdt"), packs);
        QByteArray cue = "CDTEXTFILE \"" + name.toUtf8() + ".cdt\"\nFILE \"" + name.toUtf8() + ".bin\" BINARY\n";
        // Track 3 becomes "TRACK 03" at "00:04:00". The minutes are fixed at 00, so the start has
        // to stay below 60 seconds, which allows 30 tracks.
        for (int track = 1; track <= trackCount; ++track)
            cue += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 00:%2:00\n")
                       .arg(track, 2, 10, QLatin1Char('0'))
                       .arg((track - 1) * secondsPerTrack, 2, 10, QLatin1Char('0'))
                       .toLatin1();
        return writeImage(name, cue, trackCount);
    }

    // Returns nothing because the ASSERT macros demand it. A failure ends this function but not
    // its callers, which still hand out the path while the test is marked as failed.
    void writeFile(const QString& name, const QByteArray& content)
    {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(content), content.size());
    }

    // Created anew for each test, so two tests may both call an image "plain"; within one test the
    // names have to differ.
    QTemporaryDir dir;
};

// Carries no text field at all, which makes it the disc without CD-Text. It names plain.bin, so it
// has to be written as "plain" with two tracks.
const QByteArray plainDiscCue = "FILE \"plain.bin\" BINARY\n"
                                "  TRACK 01 AUDIO\n"
                                "    INDEX 01 00:00:00\n"
                                "  TRACK 02 AUDIO\n"
                                "    INDEX 01 00:02:00\n";

// Whole objects are compared, so a missing or extra member fails the test, as would an entry for
// the data track. Album and genre are given for the disc alone and are expected in each track's
// entry.
TEST_F(ItunesCdExtractorTest, AnswersTheDiscsCdTextAsTheCdInformationDictionary)
{
    // An Enhanced CD: three audio tracks and a data track after them.
    const QString cue = writeImage(QStringLiteral("harbour"),
                                   "TITLE \"Harbour Lights\"\n"
                                   "PERFORMER \"The Fenwicks\"\n"
                                   "SONGWRITER \"Disc Writer\"\n"
                                   "GENRE \"Folk\"\n"
                                   "FILE \"harbour.bin\" BINARY\n"
                                   "  TRACK 01 AUDIO\n"
                                   "    TITLE \"Low Tide\"\n"
                                   "    PERFORMER \"Ann Fenwick\"\n"
                                   "    SONGWRITER \"Tom Fenwick\"\n"
                                   "    INDEX 01 00:00:00\n"
                                   "  TRACK 02 AUDIO\n"
                                   "    TITLE \"Breakwater\"\n"
                                   "    PERFORMER \"Guest Singer\"\n"
                                   "    SONGWRITER \"Lyricist\"\n"
                                   "    COMPOSER \"Ruth Hale\"\n"
                                   "    INDEX 01 00:02:00\n"
                                   "  TRACK 03 AUDIO\n"
                                   "    TITLE \"Shanty\"\n"
                                   "    INDEX 01 00:04:00\n"
                                   "  TRACK 04 MODE1/2352\n"
                                   "    INDEX 01 00:06:00\n",
                                   4);

    const QJsonObject information = cdInformation(runExtractor({QStringLiteral("extractCDMetadata")}, cue));

    const auto track = [](int number, const char* name, const char* artist, const char* composer) {
        QJsonObject entry{{"tnumber", number},
                          {"tname", name},
                          {"talbum", "Harbour Lights"},
                          {"tgenre", "Folk"},
                          {"tartist", artist}};
        // A null composer leaves the member out, which differs from a member that is null or
        // empty.
        if (composer)
            entry.insert(QStringLiteral("tcomposer"), composer);
        return entry;
    };
    const QJsonObject expected{
        {"discno", 1},
        {"dname", "Harbour Lights"},
        {"dgenre", "Folk"},
        {"dartist", "The Fenwicks"},
        {"dtracks",
         QJsonArray{track(1, "Low Tide", "Ann Fenwick", "Tom Fenwick"),
                    // The composer wins over the songwriter.
                    track(2, "Breakwater", "Guest Singer", "Ruth Hale"),
                    // A track without a performer is the disc performer's.
                    track(3, "Shanty", "The Fenwicks", nullptr)}},
    };
    EXPECT_EQ(information, expected) << QJsonDocument(information).toJson().constData();
}

// A track without any text still has its entry, with the number alone, and members of the disc
// without a text are absent, not empty strings.
TEST_F(ItunesCdExtractorTest, LeavesOutWhatTheDiscDoesNotSay)
{
    const QString cue = writeImage(QStringLiteral("sparse"),
                                   "FILE \"sparse.bin\" BINARY\n"
                                   "  TRACK 01 AUDIO\n"
                                   "    TITLE \"Only A Title\"\n"
                                   "    INDEX 01 00:00:00\n"
                                   "  TRACK 02 AUDIO\n"
                                   "    INDEX 01 00:02:00\n",
                                   2);

    const QJsonObject information = cdInformation(runExtractor({QStringLiteral("extractCDMetadata")}, cue));

    const QJsonObject expected{
        {"discno", 1},
        {"dtracks", QJsonArray{QJsonObject{{"tnumber", 1}, {"tname", "Only A Title"}}, QJsonObject{{"tnumber", 2}}}},
    };
    EXPECT_EQ(information, expected) << QJsonDocument(information).toJson().constData();
}

struct TextCase {
    const char* name;
    // The CD-Text's character set code in the size information; nothing for
    // a cue sheet, whose texts libcdio reads as ISO-8859-1.
    std::optional<quint8> characterSet;
    // Raw bytes as they go into the image, used for both the disc's title and the track's.
    QByteArray discTitle;
    QString expected;
};

TEST_F(ItunesCdExtractorTest, EncodesEveryTextAsValidJson)
{
    // Combines what JSON has to escape (quote, backslash, control character, line break) with the
    // byte 0xe9, which is not valid UTF-8 before a space. In ISO-8859-1 a byte's value is its code
    // point, so 0xe9 is expected as U+00E9.
    const QByteArray awkward = "Say \"hi\" \\ caf\xe9 \x01 line\nbreak";
    const QString awkwardText = QStringLiteral("Say \"hi\" \\ caf\u00e9 \u0001 line\nbreak");
    const TextCase cases[] = {
        {"a cue sheet in ISO-8859-1", std::nullopt, "Back\\slash \xc9t\xe9 \xbd",
         QStringLiteral("Back\\slash \u00c9t\u00e9 \u00bd")},
        {"CD-Text in ISO-8859-1", quint8(0x00), awkward, awkwardText},
        // libcdio hands over the bytes of a character set it does not know.
        {"CD-Text in an unknown character set", quint8(0x07), awkward, awkwardText},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one folder, so a numbered name keeps their images apart.
        const QString name = QStringLiteral("text%1").arg(index++);
        QString image;
        if (c.characterSet) {
            CdTextPacks packs;
            packs.addField(0x80, {c.discTitle, c.discTitle});
            image = writePackedImage(name, packs.bytes(*c.characterSet), 1);
        } else {
            image = writeImage(name,
                               "TITLE \"" + c.discTitle + "\"\nFILE \"" + name.toUtf8()
                                   + ".bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"" + c.discTitle
                                   + "\"\n    INDEX 01 00:00:00\n",
                               1);
        }

        const QJsonObject information = cdInformation(runExtractor({QStringLiteral("extractCDMetadata")}, image));

        EXPECT_EQ(information.value(QStringLiteral("dname")).toString(), c.expected);
        // Reading index 0 of an empty array gives an undefined value, and from it empty texts, so
        // a missing track fails the comparisons below without a crash.
        const QJsonObject track = information.value(QStringLiteral("dtracks")).toArray().at(0).toObject();
        EXPECT_EQ(track.value(QStringLiteral("tname")).toString(), c.expected);
        EXPECT_EQ(track.value(QStringLiteral("talbum")).toString(), c.expected);
    }
}

// The genre bytes are built with an explicit length because the first is NUL, which would
// otherwise end the literal at once. addField appends another NUL, which serves as the empty text:
// 00 17 00, padded to 12 bytes. The name is expected for the disc and passed on to its track.
TEST_F(ItunesCdExtractorTest, NamesTheGenreCodeOfADiscWithoutAGenreText)
{
    CdTextPacks packs;
    packs.addField(0x80, {"Album", "Song"});
    // A genre field is a two-byte genre code and a text, here empty; 23 is rock.
    packs.addField(0x87, {QByteArray("\x00\x17", 2)});
    const QString image = writePackedImage(QStringLiteral("genre"), packs.bytes(0x00), 1);

    const QJsonObject information = cdInformation(runExtractor({QStringLiteral("extractCDMetadata")}, image));

    EXPECT_EQ(information.value(QStringLiteral("dgenre")).toString(), QStringLiteral("Rock Music"));
    EXPECT_EQ(information.value(QStringLiteral("dtracks")).toArray().at(0).toObject().value(QStringLiteral("tgenre")),
              QJsonValue(QStringLiteral("Rock Music")));
}

// One call that must fail. Exit code 1 goes with a disc or drive that cannot be used, 2 with a
// wrong command line.
struct FailureCase {
    const char* name;
    QStringList arguments;
    std::optional<QString> device;
    int exitCode;
    QString messageFragment;
};

TEST_F(ItunesCdExtractorTest, FailsWithOneLineOnStandardError)
{
    const QString plain = writeImage(QStringLiteral("plain"), plainDiscCue, 2);
    // The data disc has titles on purpose: the expected message must come from its lack of audio
    // tracks and cannot be confused with missing CD-Text.
    const QString data = writeImage(QStringLiteral("data"),
                                    "TITLE \"Backup\"\n"
                                    "FILE \"data.bin\" BINARY\n"
                                    "  TRACK 01 MODE1/2352\n"
                                    "    TITLE \"Files\"\n"
                                    "    INDEX 01 00:00:00\n",
                                    1);
    // Nothing is created at this path; the message is expected to quote it.
    const QString missing = dir.filePath(QStringLiteral("no-such-drive"));
    const QString extract = QStringLiteral("extractCDMetadata");
    // The misuse cases name the plain disc, whose extraction ends with 1, so a 2 shows that the
    // command line was rejected and not the disc.
    const FailureCase cases[] = {
        {"a disc without CD-Text", {extract}, plain, 1, QStringLiteral("The audio CD carries no CD-Text.")},
        {"a data disc", {extract}, data, 1, QStringLiteral("The disc in the CD drive is not an audio CD.")},
        {"no such drive", {extract}, missing, 1, missing},
        {"an unknown handler", {QStringLiteral("playDisc")}, plain, 2, QStringLiteral("playDisc")},
        {"an argument too many", {extract, QStringLiteral("x")}, plain, 2, QStringLiteral("takes no arguments")},
        {"an argument to activateiTunes",
         {QStringLiteral("activateiTunes"), QStringLiteral("x")},
         plain,
         2,
         QStringLiteral("takes no arguments")},
        {"no handler", {}, plain, 2, QStringLiteral("Usage")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runExtractor(c.arguments, c.device);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.output.isEmpty()) << run.output.constData();
        const QString message = QString::fromUtf8(run.error);
        // Together these two checks demand exactly one terminated line: "a" fails the first and
        // "a\nb\n" the second.
        EXPECT_TRUE(message.endsWith(QLatin1Char('\n')));
        EXPECT_EQ(message.count(QLatin1Char('\n')), 1) << qPrintable(message);
        EXPECT_TRUE(message.contains(c.messageFragment)) << qPrintable(message);
    }
}

// The uploader calls the program through ScriptRunner from the "scripts"
// folder of its resources, with the user's environment.
class ThroughScriptRunner : public ItunesCdExtractorTest {
protected:
    // call() changes the environment of the test process itself, so the variable is cleared before
    // it can affect later tests.
    void TearDown() override { qunsetenv(deviceVariable); }

    ScriptRunner::Reply call(const QString& handler, const QString& device)
    {
        // Set on every call, since the program inherits the environment of this process; that lets
        // one test switch discs between calls.
        qputenv(deviceVariable, device.toLocal8Bit());
        const QString installed = resources.filePath(QStringLiteral("scripts/itunes_cd_extractor"));
        // A second call in the same test finds the program already in place. Copying again would
        // fail, because QFile::copy does not overwrite.
        if (!QFileInfo::exists(installed)) {
            QDir(resources.path()).mkpath(QStringLiteral("scripts"));
            EXPECT_TRUE(QFile::copy(extractorPath, installed));
        }
        const auto script
            = ScriptRunner::scriptNamed(QStringLiteral("itunes_cd_extractor"), ApplicationBundle(resources.path()));
        EXPECT_TRUE(script.has_value());
        // If the script was not found, the check above has recorded the failure, and a default
        // reply avoids reading an empty optional.
        return script ? script->callHandler(handler) : ScriptRunner::Reply();
    }

    QTemporaryDir resources;
};

// The device path does not exist, so the handler has to succeed without opening a disc.
TEST_F(ThroughScriptRunner, ActivateiTunesAnswersNoValueEvenWithoutADrive)
{
    const ScriptRunner::Reply reply
        = call(QStringLiteral("activateiTunes"), dir.filePath(QStringLiteral("no-such-drive")));

    EXPECT_EQ(reply.outcome, ScriptRunner::Reply::Outcome::NoValue) << qPrintable(reply.errorMessage);
}

TEST_F(ThroughScriptRunner, ExtractCDMetadataAnswersTheDictionaryAsTextOrSaysWhyNot)
{
    const QString titled = writeImage(QStringLiteral("titled"),
                                      "TITLE \"Harbour Lights\"\n"
                                      "FILE \"titled.bin\" BINARY\n"
                                      "  TRACK 01 AUDIO\n"
                                      "    INDEX 01 00:00:00\n",
                                      1);
    const QString plain = writeImage(QStringLiteral("plain"), plainDiscCue, 2);

    const ScriptRunner::Reply value = call(QStringLiteral("extractCDMetadata"), titled);
    // Stops the test here on a wrong outcome, so the JSON is not parsed from a reply that holds no
    // value.
    ASSERT_EQ(value.outcome, ScriptRunner::Reply::Outcome::Value) << qPrintable(value.errorMessage);
    EXPECT_EQ(QJsonDocument::fromJson(value.value.toUtf8()).object().value(QStringLiteral("dname")).toString(),
              QStringLiteral("Harbour Lights"));

    const ScriptRunner::Reply failure = call(QStringLiteral("extractCDMetadata"), plain);
    EXPECT_EQ(failure.outcome, ScriptRunner::Reply::Outcome::Error);
    // Compared in full: the reply carries the message without the line break that the program
    // writes after it on standard error.
    EXPECT_EQ(failure.errorMessage, QStringLiteral("The audio CD carries no CD-Text."));
}

} // namespace
