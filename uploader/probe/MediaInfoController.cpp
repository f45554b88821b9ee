#include "probe/MediaInfoController.h"

#include "catalogue/AssetValueMaps.h"
#include "core/Logging.h"
#include "core/SettingsKeys.h"
#include "core/XmlAdditions.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace {

const QString generalType = QStringLiteral("General");
const QString videoTrackType = QStringLiteral("Video");
const QString audioTrackType = QStringLiteral("Audio");

// How often a running tool is checked for cancellation, the time-out and the
// size of its output.
constexpr int pollInterval = 50;
// How much of the tool's standard error is kept for the error text.
constexpr qsizetype keptErrorOutput = 1024;

// White space stays in the text of the fields, and CDATA sections are kept
// (parse_cdata is part of parse_default).
constexpr unsigned int parseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

// A text read as an integer the way the report's numbers always were: its
// leading integer after white space; 0 for nothing and for a text that does
// not begin with a number.
qint64 integerFromText(const QString& text)
{
    return AssetValueMaps::integerNumberFromText(text).value_or(0);
}

int intFromText(const QString& text)
{
    return static_cast<int>(
        std::clamp<qint64>(integerFromText(text), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The leading decimal number of a text ("29.970", "29.970 FPS"); 0 when it
// does not begin with one.
double doubleFromText(const QString& text)
{
    static const QRegularExpression leadingNumber(QStringLiteral(R"(^\s*([+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?))"));
    const QRegularExpressionMatch match = leadingNumber.match(text);
    return match.hasMatch() ? QLocale::c().toDouble(match.captured(1)) : 0.0;
}

QString decodedOutput(const QByteArray& output)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(output);
    if (!utf8.hasError())
        return text;
    // Every byte is a character in ISO 8859-1, so this decoding always
    // succeeds; the narrower encodings one might try after it never would.
    return QString::fromLatin1(output);
}

} // namespace

MediaInfoController::MediaInfoController(const Defaults& defaults)
    : m_writeMediaInfoXMLToFile(defaults.boolForKey(SettingsKeys::writeMediaInfoXMLToFile))
    , m_mediaInfoXMLDumpPath([&defaults] {
        const QString path = defaults.stringForKey(SettingsKeys::writeMediaInfoXMLToFilePath);
        return path.isNull() ? QDir::home().filePath(QStringLiteral("test.xml")) : path;
    }())
{
}

QString MediaInfoController::toolPath() const
{
    if (!m_toolPath.isEmpty())
        return m_toolPath;
    return QStandardPaths::findExecutable(QStringLiteral("mediainfo"));
}

void MediaInfoController::setToolPath(const QString& path)
{
    m_toolPath = path;
}

bool MediaInfoController::fail(const QString& error)
{
    m_errorString = error;
    tarnLog("Media information probe failed: %s", qUtf8Printable(error));
    return false;
}

bool MediaInfoController::loadMediaInfoForAssetAtPath(const QString& path, const std::atomic<bool>* cancel)
{
    // A failed run leaves no report: the readers must not answer from the
    // report of an earlier file.
    m_mediaInfoXML.reset();
    m_errorString.clear();

    const QString tool = toolPath();
    if (tool.isEmpty())
        return fail(QStringLiteral("The media information tool mediainfo was not found."));

    // An absolute path never begins with "-" or names a URL, so a file's name
    // cannot turn into an option of the tool or a download.
    const QString filePath = QFileInfo(path).absoluteFilePath();

    QProcess process;
    process.setProgram(tool);
    process.setArguments({QStringLiteral("-f"), QStringLiteral("--Output=OLDXML"), filePath});
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted())
        return fail(
            QStringLiteral("The media information tool %1 could not be started: %2").arg(tool, process.errorString()));

    const QString tooMuchOutput = QStringLiteral("The media information tool wrote more than %1 bytes about %2.")
                                      .arg(QString::number(m_maximumOutputSize), filePath);
    const QDeadlineTimer deadline(m_timeout);
    QByteArray output;
    QByteArray errorOutput;
    const auto collect = [&] {
        output.append(process.readAllStandardOutput());
        const QByteArray error = process.readAllStandardError();
        errorOutput.append(error.left(keptErrorOutput - errorOutput.size()));
    };
    const auto stop = [&](const QString& error) {
        process.kill();
        process.waitForFinished();
        return fail(error);
    };
    while (process.state() != QProcess::NotRunning) {
        if (cancel && cancel->load())
            return stop(QStringLiteral("The media information probe of %1 was cancelled.").arg(filePath));
        if (deadline.hasExpired())
            return stop(QStringLiteral("The media information tool did not finish with %1 within %2 seconds.")
                            .arg(filePath, QString::number(m_timeout.count() / 1000.0)));
        // Returns as soon as output arrives, so that the size is checked
        // before much more than the limit is held.
        if (!process.waitForReadyRead(pollInterval) && process.state() != QProcess::NotRunning)
            process.waitForFinished(pollInterval);
        collect();
        if (output.size() > m_maximumOutputSize)
            return stop(tooMuchOutput);
    }
    collect();
    if (output.size() > m_maximumOutputSize)
        return fail(tooMuchOutput);
    // What the tool said on standard error, to go with the error text.
    const QString toolMessage = QString::fromLocal8Bit(errorOutput).trimmed();
    const QString said = toolMessage.isEmpty() ? QString() : QStringLiteral(" It said: ") + toolMessage;
    if (process.exitStatus() == QProcess::CrashExit)
        return fail(QStringLiteral("The media information tool crashed on %1.%2").arg(filePath, said));

    if (m_writeMediaInfoXMLToFile)
        writeMediaInfoXMLDump(output);

    m_mediaInfoXML = parsedMediaInfoXML(output);
    if (!m_mediaInfoXML)
        return fail(
            QStringLiteral("The media information tool wrote no readable report about %1.%2").arg(filePath, said));
    return true;
}

std::unique_ptr<pugi::xml_document> MediaInfoController::parsedMediaInfoXML(const QByteArray& output)
{
    // Parsed from the decoded text, so that whatever encoding the report
    // claims in its declaration, the parser reads what was decoded.
    const QByteArray utf8 = decodedOutput(output).toUtf8();
    auto document = std::make_unique<pugi::xml_document>();
    const pugi::xml_parse_result result
        = document->load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()), parseOptions, pugi::encoding_utf8);
    // An empty or truncated report is no document, and neither is one
    // without any element.
    if (!result || !document->document_element())
        return nullptr;
    return document;
}

void MediaInfoController::writeMediaInfoXMLDump(const QByteArray& output) const
{
    // A debugging aid: a failed write is of no consequence to the probe.
    QSaveFile file(m_mediaInfoXMLDumpPath);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(decodedOutput(output).toUtf8());
    file.commit();
}

void MediaInfoController::setMediaInfoXML(std::unique_ptr<pugi::xml_document> document)
{
    m_mediaInfoXML = std::move(document);
}

pugi::xml_node MediaInfoController::firstTrackMatchingType(const QString& type) const
{
    if (!m_mediaInfoXML)
        return {};
    // The type goes in as a variable, never as part of the expression.
    pugi::xpath_variable_set variables;
    variables.set("type", type.toUtf8().constData());
    const pugi::xpath_query query("//track[@type = $type]", &variables);
    return query.evaluate_node(*m_mediaInfoXML).node();
}

pugi::xml_node MediaInfoController::elementInElement(const pugi::xml_node& element, const QString& name, int index)
{
    if (index < 0)
        return {};
    const QByteArray utf8 = name.toUtf8();
    int position = 0;
    for (const pugi::xml_node& child : element.children(utf8.constData())) {
        if (position++ == index)
            return child;
    }
    return {};
}

QString MediaInfoController::valueForMediaInfoName(const QString& name, const QString& type, int index) const
{
    const pugi::xml_node track = firstTrackMatchingType(type);
    if (!track)
        return {};
    return stringValueOfElement(elementInElement(track, name, index));
}

QString MediaInfoController::firstValueForMediaInfoName(const QString& name, const QString& type) const
{
    return valueForMediaInfoName(name, type, 0);
}

qint64 MediaInfoController::calculatedTotalForMediaInfoName(const QString& name, const QString& type, int index) const
{
    if (!m_mediaInfoXML)
        return 0;
    pugi::xpath_variable_set variables;
    variables.set("type", type.toUtf8().constData());
    const pugi::xpath_query query("//track[@type = $type]", &variables);
    qint64 total = 0;
    for (const pugi::xpath_node& track : query.evaluate_node_set(*m_mediaInfoXML)) {
        const qint64 value = integerFromText(stringValueOfElement(elementInElement(track.node(), name, index)));
        // Saturates rather than wraps, as each value read does.
        if (value > 0 && total > std::numeric_limits<qint64>::max() - value)
            total = std::numeric_limits<qint64>::max();
        else if (value < 0 && total < std::numeric_limits<qint64>::min() - value)
            total = std::numeric_limits<qint64>::min();
        else
            total += value;
    }
    return total;
}

QString MediaInfoController::valueWithFallback(const QString& name, const QString& fallbackName,
                                               const QString& type) const
{
    const pugi::xml_node track = firstTrackMatchingType(type);
    pugi::xml_node field = elementInElement(track, name, 0);
    if (!field)
        field = elementInElement(track, fallbackName, 0);
    return stringValueOfElement(field);
}

QString MediaInfoController::mediaTitle() const
{
    return firstValueForMediaInfoName(QStringLiteral("Title"), generalType);
}

QString MediaInfoController::mediaArtist() const
{
    return firstValueForMediaInfoName(QStringLiteral("Performer"), generalType);
}

QString MediaInfoController::mediaAlbum() const
{
    return firstValueForMediaInfoName(QStringLiteral("Album"), generalType);
}

QString MediaInfoController::mediaGenre() const
{
    return firstValueForMediaInfoName(QStringLiteral("Genre"), generalType);
}

QString MediaInfoController::mediaType() const
{
    return firstValueForMediaInfoName(QStringLiteral("File_extension"), generalType);
}

int MediaInfoController::videoWidth() const
{
    return intFromText(valueWithFallback(QStringLiteral("Original_width"), QStringLiteral("Width"), videoTrackType));
}

int MediaInfoController::videoHeight() const
{
    return intFromText(valueWithFallback(QStringLiteral("Original_height"), QStringLiteral("Height"), videoTrackType));
}

QString MediaInfoController::videoFrameRate() const
{
    const QString rate = firstValueForMediaInfoName(QStringLiteral("Frame_rate"), videoTrackType);
    if (rate.isNull())
        return {};
    return QString::asprintf("%2.2f", doubleFromText(rate)).remove(QStringLiteral(".00"));
}

qint64 MediaInfoController::videoBitRate() const
{
    return integerFromText(firstValueForMediaInfoName(QStringLiteral("Bit_rate"), videoTrackType));
}

QString MediaInfoController::videoCodecList() const
{
    return firstValueForMediaInfoName(QStringLiteral("Codec_ID"), videoTrackType);
}

QString MediaInfoController::scanType() const
{
    return firstValueForMediaInfoName(QStringLiteral("Scan_type"), videoTrackType);
}

QString MediaInfoController::scanOrder() const
{
    return firstValueForMediaInfoName(QStringLiteral("Scan_order"), videoTrackType);
}

QString MediaInfoController::aspectRatioAsString() const
{
    return valueForMediaInfoName(QStringLiteral("Display_aspect_ratio"), videoTrackType, 1);
}

QString MediaInfoController::delayOriginalSettings() const
{
    const QString settings = firstValueForMediaInfoName(QStringLiteral("Delay_Original_Settings"), videoTrackType);
    QString flag;
    for (const QString& part : settings.split(u'/')) {
        const QStringList pieces = part.trimmed().split(u'=');
        if (pieces.size() >= 2 && pieces.at(0) == QLatin1String("drop_frame_flag"))
            flag = pieces.at(1);
    }
    return flag;
}

QString MediaInfoController::videoType() const
{
    const int width = videoWidth();
    const int height = videoHeight();
    const QString rate = videoFrameRate();
    if (width == 720 && (height == 486 || height == 480) && rate == QLatin1String("29.97"))
        return QStringLiteral("0");
    if (width == 720 && height == 576 && rate == QLatin1String("25"))
        return QStringLiteral("2");
    if (width >= 1920 && height >= 1080 && (rate == QLatin1String("59.94") || rate == QLatin1String("29.97")))
        return QStringLiteral("1");
    // PAL high definition is 1080 lines at 25 pictures a second (1080i25,
    // 1080p25, which the tool reports as 25) or at 50, as NTSC's is at 29.97
    // or 59.94: a 1080i25 file is not legacy.
    if (width == 1920 && height == 1080 && (rate == QLatin1String("50") || rate == QLatin1String("25")))
        return QStringLiteral("3");
    return QStringLiteral("5");
}

QString MediaInfoController::audioFormat() const
{
    return firstValueForMediaInfoName(QStringLiteral("Format"), audioTrackType);
}

QString MediaInfoController::bitRateMode() const
{
    return firstValueForMediaInfoName(QStringLiteral("Bit_rate_mode"), audioTrackType);
}

int MediaInfoController::audioBitDepth() const
{
    return intFromText(valueWithFallback(QStringLiteral("Resolution"), QStringLiteral("Bit_depth"), audioTrackType));
}

qint64 MediaInfoController::audioSampleRate() const
{
    return integerFromText(firstValueForMediaInfoName(QStringLiteral("Sampling_rate"), audioTrackType));
}

int MediaInfoController::audioChannels() const
{
    const qint64 channels = calculatedTotalForMediaInfoName(QStringLiteral("Channel_s_"), audioTrackType, 0);
    return static_cast<int>(
        std::clamp<qint64>(channels, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

qint64 MediaInfoController::audioDurationInMilliseconds() const
{
    return integerFromText(firstValueForMediaInfoName(QStringLiteral("Duration"), audioTrackType));
}

qint64 MediaInfoController::audioDurationInSeconds() const
{
    return audioDurationInMilliseconds() / 1000;
}
