#pragma once

#include "core/Defaults.h"

#include <QByteArray>
#include <QString>

#include <pugixml.hpp>

#include <atomic>
#include <chrono>
#include <memory>

// One run of the `mediainfo` tool on a media file and the questions the
// import asks about its full report: picture size, frame rate, scan, codecs,
// bit rates, audio channels, sample rate, bit depth, duration and the embedded
// tags.
//
// The report is the tool's old XML form ("-f --Output=OLDXML"): elements
// `track` with a `type` attribute ("General", "Video", "Audio", ...), each
// holding one child element per field. A full report repeats a field in
// several presentations ("48000", "48.0 kHz"), told apart by their position:
// index 0 is the first.
//
// The tool runs on the calling thread, which may be a worker thread; another
// thread may cancel the run through the flag given to the load. Once loaded,
// every reader is const and may be called from any thread. Readers of a
// missing report, track or field give a null text or 0.
class MediaInfoController {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{120000};
    static constexpr qint64 defaultMaximumOutputSize = 64 * 1024 * 1024;

    // The user defaults "writeMediaInfoXMLToFile" and
    // "writeMediaInfoXMLToFilePath" are read here, once, so that a load on a
    // worker thread never touches the defaults.
    explicit MediaInfoController(const Defaults& defaults = Defaults::standardUserDefaults());
    MediaInfoController(const MediaInfoController&) = delete;
    MediaInfoController& operator=(const MediaInfoController&) = delete;

    // The program run: "mediainfo" found on PATH unless a path is given here.
    QString toolPath() const;
    void setToolPath(const QString& path);
    // How long a run may take, and how many bytes of report it may write,
    // before the tool is killed and the load fails.
    std::chrono::milliseconds timeout() const { return m_timeout; }
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    qint64 maximumOutputSize() const { return m_maximumOutputSize; }
    void setMaximumOutputSize(qint64 bytes) { m_maximumOutputSize = bytes; }

    // Runs the tool on the file and keeps its report. False, with no report
    // kept and errorString() saying why, when the tool is missing, cannot
    // start, crashes, runs past the time-out, writes more than the maximum,
    // is cancelled (`cancel` turned true while it runs), or writes no
    // readable XML. The tool's exit code is not examined: it reports a file
    // it cannot read as an empty report.
    bool loadMediaInfoForAssetAtPath(const QString& path, const std::atomic<bool>* cancel = nullptr);
    // Why the last load failed; empty after a load that succeeded.
    QString errorString() const { return m_errorString; }

    // The tool's output made into a report: decoded as UTF-8, or as ISO 8859-1
    // when it is not valid UTF-8, and parsed keeping white space and CDATA.
    // Null when that is not an XML document.
    static std::unique_ptr<pugi::xml_document> parsedMediaInfoXML(const QByteArray& output);

    // The kept report; null when there is none.
    const pugi::xml_document* mediaInfoXML() const { return m_mediaInfoXML.get(); }
    void setMediaInfoXML(std::unique_ptr<pugi::xml_document> document);

    // The first track of the type anywhere in the report, or an empty node.
    pugi::xml_node firstTrackMatchingType(const QString& type) const;
    // The index-th child element of `element` named `name`, or an empty node.
    static pugi::xml_node elementInElement(const pugi::xml_node& element, const QString& name, int index);
    // The text of that field in the first track of the type; null when the
    // track or the field is missing, empty for a field without text.
    QString valueForMediaInfoName(const QString& name, const QString& type, int index) const;
    QString firstValueForMediaInfoName(const QString& name, const QString& type) const;
    // The field read as an integer in every track of the type, summed; a track
    // without the field counts 0.
    qint64 calculatedTotalForMediaInfoName(const QString& name, const QString& type, int index) const;

    // Tags of the "General" track.
    QString mediaTitle() const;
    QString mediaArtist() const;
    QString mediaAlbum() const;
    QString mediaGenre() const;
    // The file's extension as the tool saw it.
    QString mediaType() const;

    // The first "Video" track. Width and height prefer the "Original_" fields,
    // which the tool gives when the stream and its container disagree.
    int videoWidth() const;
    int videoHeight() const;
    // The rate with two decimals and every ".00" removed: "29.97", "25".
    QString videoFrameRate() const;
    qint64 videoBitRate() const;
    QString videoCodecList() const;
    QString scanType() const;
    QString scanOrder() const;
    // The ratio in its second presentation, written as a ratio ("16:9").
    QString aspectRatioAsString() const;
    // The value of "drop_frame_flag" among the stream's original delay
    // settings ("drop_frame_flag=1 / closed_gop=0" gives "1").
    QString delayOriginalSettings() const;
    // The video type code, from size and frame rate: "0" NTSC SD, "1" NTSC HD,
    // "2" PAL SD, "3" PAL HD, "5" anything else. The probe never gives "4".
    QString videoType() const;

    // The first "Audio" track, except for the channels, which are summed
    // over all audio tracks.
    QString audioFormat() const;
    QString bitRateMode() const;
    // "Resolution", or "Bit_depth" in the reports of current tools.
    int audioBitDepth() const;
    qint64 audioSampleRate() const;
    int audioChannels() const;
    qint64 audioDurationInMilliseconds() const;
    // The milliseconds divided by 1,000, truncated.
    qint64 audioDurationInSeconds() const;

private:
    bool fail(const QString& error);
    void writeMediaInfoXMLDump(const QByteArray& output) const;
    QString valueWithFallback(const QString& name, const QString& fallbackName, const QString& type) const;

    const bool m_writeMediaInfoXMLToFile;
    const QString m_mediaInfoXMLDumpPath;
    QString m_toolPath;
    std::chrono::milliseconds m_timeout = defaultTimeout;
    qint64 m_maximumOutputSize = defaultMaximumOutputSize;
    QString m_errorString;
    std::unique_ptr<pugi::xml_document> m_mediaInfoXML;
};
