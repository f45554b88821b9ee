#include "QATester.h"

#include "KFWrap.h"
#include "Logger.h"
#include "Settings.h"
#include "TestPass.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

// The extra byte holds the terminator, so "Upper" takes 6 bytes. The array comes from new[] and
// has to go back through release(), not free().
char* newText(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

std::string onOff(bool on)
{
    return on ? "on" : "off";
}

bool visualIn(const Settings& settings)
{
    return std::atoi(settings.GetValueOf("QATesterVisual", "0").c_str()) > 0;
}

} // namespace

QATester::QATester(const std::string& fileName, QAListener* listener, const std::string& settingsFile,
                   const std::string& logFile)
{
    if (!logFile.empty())
        logger = new Logger(logFile);
    log("\n\t\t--- QATester ---\n\t\t----------------");
    log("Log File:\t\t" + logFile);
    log("Loading Config:\t" + settingsFile);
    settings = new Settings(settingsFile, logger);
    log("Testing File:\t" + fileName);
    if (logger) {
#ifdef QA_UPLOADER_BUILD
        log("Test Date:\t\t" + logger->GetTimeStamp());
#else
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char date[40];
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        log(std::string("Test Date:\t\t") + date);
#endif
    }
    this->fileName = fileName;
    this->listener = listener;

    slateSeconds = std::atoi(settings->GetValueOf("QATesterSlateSeconds", "5").c_str());
    if (slateSeconds < 0)
        slateSeconds = 0;
    visual = visualIn(*settings);
    const bool consoleOutput = std::atoi(settings->GetValueOf("QATesterConsoleOutput", "1").c_str()) > 0;
    const bool fileOutput = std::atoi(settings->GetValueOf("QATesterFileOutput", "1").c_str()) > 0;
    log("Visualizations:\t" + onOff(visual));
    log("Verbose console:\t" + onOff(consoleOutput));
    log("Verbose file:\t" + onOff(fileOutput));
    // The header above always reaches both outputs; the flags govern the tests.
    if (logger)
        logger->SetOutput(fileOutput, consoleOutput);
}

// The settings were given the logger, so they are deleted before it. Deleting a null logger does
// nothing.
QATester::~QATester()
{
    delete settings;
    delete logger;
}

void QATester::log(const std::string& text) const
{
    if (logger)
        logger->Log(text);
}

QA_FileStreams QATester::probeFile(const std::string& fileName)
{
    const KFWrap reader(fileName);
    QA_FileStreams streams;
    streams.opened = reader.pFormatCtx != nullptr;
    streams.video = reader.getVideoStream() != nullptr;
    streams.audioStreams = reader.getNumberOfAudioStreams();
    return streams;
}

bool QATester::showsVisualisations(const std::string& settingsFile)
{
    return visualIn(Settings(settingsFile, nullptr));
}

// The result is never null; a file that can't be opened shows as a null pFormatCtx, which callers
// must check. Without media bytes a null pointer is passed beside the name.
std::unique_ptr<KFWrap> QATester::openReader() const
{
    return std::make_unique<KFWrap>(fileName, mediaBytes.data ? &mediaBytes : nullptr);
}

bool QATester::isValidFile()
{
    // In a pass, the calls go to this test's listener on the caller's thread.
    QAListener* to = TestPass::seat() ? TestPass::seat()->listener : listener;
    std::unique_ptr<KFWrap> reader = openReader();
    if (!reader->pFormatCtx) {
        log("QATester can't open the file '" + fileName + ".");
        return false;
    }
    reader->startBuffering();
    if (!reader->getAudioStream(0)) {
        log("QATester: No audio stream.");
        if (to)
            to->StreamSetupException("QATester: No Audio Stream.");
        return false;
    }
    if (getAudioStreamSetup(reader.get()) == QA_UNSUPPORTED) {
        log("QATester: Unsupported stream layout, bailing out.");
        if (to)
            to->StreamSetupException("QATester: Unsupported stream setup");
        return false;
    }
    KFVideoStream* video = reader->getVideoStream();
    if (!video) {
        log("QATester: No video stream.");
        if (to)
            to->StreamSetupException("QATester: No video stream.");
        return false;
    }
    if (video->getPixelFormat() == "Other") {
        log("QATester: Detected unsupported pixel format.");
        if (to)
            to->PixelFormatException();
        return false;
    }
    return true;
}

QA_StreamSetup QATester::getAudioStreamSetup(KFWrap* reader)
{
    const int streams = reader ? reader->getNumberOfAudioStreams() : 0;
    const KFAudioStream* first = streams > 0 ? reader->getAudioStream(0) : nullptr;
    const bool firstHoldsAPair = first && first->getNumberOfChannels() >= 2;
    switch (streams) {
    case 1:
        return QA_1_STEREO_STREAM;
    case 2:
        // Two stereo programmes are not a pair of mono tracks.
        return firstHoldsAPair ? QA_1_STEREO_STREAM : QA_2_MONO_STREAMS;
    case 3:
        return QA_3_STEREO_STREAMS;
    case 4:
        return QA_4_MONO_STREAMS;
    case 8:
        return QA_8_MONO_STREAMS;
    default:
        return firstHoldsAPair ? QA_1_STEREO_STREAM : QA_UNSUPPORTED;
    }
}

char* QATester::getStreamSetupText(QA_StreamSetup setup)
{
    switch (setup) {
#ifdef QA_UPLOADER_BUILD
    case QA_1_STEREO_STREAM:
        return newText("1 Stream with 2 Channels");
    case QA_2_MONO_STREAMS:
        return newText("2 Streams with 1 Channel");
    case QA_3_STEREO_STREAMS:
        return newText("3 Streams with 2 Channels");
    case QA_4_MONO_STREAMS:
        return newText("4 Streams with 1 Channel");
    case QA_8_MONO_STREAMS:
        return newText("8 Streams with 1 Channel");
#else
    case QA_1_STEREO_STREAM:
        return newText("1 Stream with 2 Channels");
    case QA_3_STEREO_STREAMS:
        return newText("3 Streams with 2 Channels each");
    case QA_4_MONO_STREAMS:
        return newText("4 Streams with 1 Channel each");
    case QA_8_MONO_STREAMS:
        return newText("8 Streams with 1 Channel each");
    case QA_2_MONO_STREAMS:
        return newText("2 Streams with 1 Channel each");
#endif
    default:
        return newText("unsupported");
    }
}

char* QATester::getFrameTypeText(QA_FrameType type)
{
    switch (type) {
    case QA_FRAME_INTERLACED:
        return newText("Interlaced");
    case QA_FRAME_PROGRESSIVE:
        return newText("Progressive");
    default:
        return newText("Unknown");
    }
}

char* QATester::getFieldTypeText(QA_FieldType type)
{
    switch (type) {
    case QA_FIELD_LOWER_FIRST:
        return newText("Lower");
    case QA_FIELD_UPPER_FIRST:
        return newText("Upper");
    default:
        return newText("Unknown");
    }
}

const char* QATester::fieldOrderSourceText(QA_FieldOrderSource source)
{
    switch (source) {
    case QA_FIELD_ORDER_FROM_FRAME_FLAGS:
        return "frame flags";
    case QA_FIELD_ORDER_FROM_STREAM:
        return "stream";
    case QA_FIELD_ORDER_FROM_PICTURE:
        return "picture";
    default:
        return "undecided";
    }
}

// Nulling the caller's pointer makes a second call harmless, since delete[] on null does nothing.
void QATester::release(char** text)
{
    if (!text)
        return;
    delete[] * text;
    *text = nullptr;
}
