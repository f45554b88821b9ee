#include "qa/VideoQAReportURL.h"

#include "catalogue/Asset.h"
#include "core/Defaults.h"
#include "core/Logging.h"
#include "core/ServiceSettings.h"

#include <QStringView>

#include <algorithm>
#include <optional>

namespace {

const QString reportPath
    = ServiceSettings::webApplicationRootPath + QStringLiteral("/Manager/Agent/VideoUpload/VideoQA2.aspx");
// What an unset value reads as in the query.
const QString unsetText = QStringLiteral("(null)");

QString escaped(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral(":/")));
}

QString valueText(const QString& text)
{
    return text.isNull() ? unsetText : escaped(text);
}

template <typename T> QString valueText(std::optional<T> number)
{
    return number ? QString::number(*number) : unsetText;
}

// Bits per second to whole megabits per second, halves away from zero.
qint64 roundedMegabits(qint64 bitsPerSecond)
{
    qint64 megabits = bitsPerSecond / 1000000;
    const qint64 rest = bitsPerSecond % 1000000;
    if (rest >= 500000)
        ++megabits;
    else if (rest <= -500000)
        --megabits;
    return megabits;
}

// A host name or address, optionally followed by ":" and a port. Anything
// that would make the text more than a host (user information, a path, a
// query, a fragment) is refused.
bool setServiceHost(QUrl& url, const QString& hostText)
{
    QString host = hostText;
    const qsizetype colon = hostText.lastIndexOf(QLatin1Char(':'));
    // A colon inside brackets belongs to an IPv6 address, not to a port.
    if (colon >= 0 && colon > hostText.lastIndexOf(QLatin1Char(']'))) {
        const QStringView port = QStringView(hostText).mid(colon + 1);
        bool ok
            = !port.isEmpty() && std::all_of(port.begin(), port.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const int number = ok ? port.toInt(&ok) : 0;
        if (!ok || number < 1 || number > 65535)
            return false;
        url.setPort(number);
        host = hostText.left(colon);
    }
    if (host.isEmpty())
        return false;
    // Decoded mode: a "%" is a character of the name, which no host has.
    url.setHost(host, QUrl::DecodedMode);
    return url.isValid() && !url.host().isEmpty();
}

} // namespace

QUrl getVideoQARequestURLWithQALevel(const Asset& asset, int level, bool showProcessing, const Defaults& defaults)
{
    QString query = QStringLiteral("videoQALevel=%1").arg(level);
    query += QStringLiteral("&videoQAComplete=%1").arg(showProcessing ? 0 : 1);
    query += QStringLiteral("&top=%1").arg(125);
    query += QStringLiteral("&left=%1").arg(90);
    query += QStringLiteral("&vbr=%1").arg(roundedMegabits(asset.videoBitRateValue()));
    query += QStringLiteral("&vw=") + valueText(asset.videoWidth());
    query += QStringLiteral("&vh=") + valueText(asset.videoHeight());
    query += QStringLiteral("&var=") + valueText(asset.videoAspectRatio());
    query += QStringLiteral("&vfr=") + valueText(asset.videoFrameRate());
    query += QStringLiteral("&aac=") + valueText(asset.audioChannels());
    query += QStringLiteral("&asr=") + valueText(asset.audioSampleRate());
    query += QStringLiteral("&abd=") + valueText(asset.audioBitDepth());
    query += QStringLiteral("&uploadTypeID=") + valueText(asset.uploadType());

    // The scan, codec and format properties go only when the probe found them.
    const struct {
        const char* name;
        QString value;
    } setTexts[] = {
        {"vc", asset.videoCodecList()}, {"brm", asset.bitRateMode()},          {"sot", asset.scanType()},
        {"aso", asset.scanOrder()},     {"df", asset.delayOriginalSettings()}, {"af", asset.audioFormat()},
    };
    for (const auto& [name, value] : setTexts) {
        if (!value.isNull())
            query += QStringLiteral("&%1=%2").arg(QLatin1String(name), escaped(value));
    }

    // A check's result goes only when the check ran.
    const struct {
        const char* name;
        std::optional<qint16> code;
    } results[] = {
        {"advanceAudioMono", asset.passMonoCheck()},        {"advanceAudioPhase", asset.passPhaseCheck()},
        {"advanceAudioPeak", asset.passAudioLevelsCheck()}, {"advanceAudioLoudness", asset.passLoudnessCheck()},
        {"advanceChromaLuma", asset.passChromaCheck()},     {"advanceFieldDom", asset.passFieldDominanceCheck()},
    };
    for (const auto& [name, code] : results) {
        if (code)
            query += QStringLiteral("&%1=%2").arg(QLatin1String(name)).arg(*code);
    }

    QUrl url;
    url.setScheme(ServiceSettings::scheme(defaults));
    const QString host = ServiceSettings::host(defaults);
    if (!setServiceHost(url, host)) {
        tarnLog("The QA report page has no address: the service host \"%s\" is not a host name", qUtf8Printable(host));
        return QUrl();
    }
    url.setPath(reportPath);
    url.setQuery(query, QUrl::StrictMode);
    return url;
}
