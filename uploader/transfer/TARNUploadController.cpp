#include "transfer/TARNUploadController.h"

#include "app/ResumeFile.h"
#include "app/UploadEnvironment.h"
#include "catalogue/Asset.h"
#include "catalogue/AssetDocuments.h"
#include "core/Defaults.h"
#include "core/FileUtilities.h"
#include "core/Localization.h"
#include "core/Logging.h"
#include "core/OXByteFormatter.h"
#include "core/ServiceSettings.h"
#include "core/SettingsKeys.h"
#include "core/StringAdditions.h"
#include "core/UrlError.h"
#include "core/XmlAdditions.h"
#include "transfer/CallingAnAbstractMethodException.h"
#include "transfer/UploadProgressController.h"

#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

// Prints the node and its subtree without indentation, line breaks or an XML declaration, so the
// text can be sent as the value of one form field.
QString xmlText(const pugi::xml_node& node)
{
    std::ostringstream text;
    node.print(text, "", pugi::format_raw | pugi::format_no_declaration);
    return QString::fromStdString(text.str());
}

} // namespace

TARNUploadController::TARNUploadController(UploadProgressController& progressController, UploadEnvironment& environment,
                                           const QList<Asset*>& assets, const QVariantMap& organization,
                                           const QString& contactID, const QString& releaseName, QObject* parent)
    : QObject(parent)
    , m_progressController(progressController)
    , m_environment(environment)
    , m_uploadAssets(assets)
    , m_currentContactID(contactID)
    , m_currentRelease(releaseName)
    , m_currentOrganization(organization)
    , m_uploadToken(FileUtilities::uniqueString())
{
}

TARNUploadController::~TARNUploadController()
{
    // Done while the members still exist: the finished handler sees that the reply is no longer
    // the current one and returns before it reaches any completion or failure step.
    cancelPendingRequest();
}

// This and the other methods that throw stand in for pure virtual ones: the class compiles without
// them, but a call that no subclass has overridden ends in the exception.
void TARNUploadController::uploadAllAssets()
{
    throw CallingAnAbstractMethodException("Called: -(void)uploadAllAssets");
}

void TARNUploadController::handleAssetXMLUpload()
{
    throw CallingAnAbstractMethodException("Called: -(void)handleAssetXMLUpload");
}

void TARNUploadController::handleAssetUpload(bool)
{
    throw CallingAnAbstractMethodException("Called: -(void)handleAssetUpload");
}

// Reached from connectionDidFailWithError, so a transport that uses the web-service calls has to
// supply it and decide there how the session goes on.
void TARNUploadController::handleControlConnectionFailure(const QString&)
{
    throw CallingAnAbstractMethodException("Called: -(void)handleControlConnectionFailure:error:");
}

void TARNUploadController::cancelUpload()
{
    throw CallingAnAbstractMethodException("Called: -(void)cancelUpload");
}

void TARNUploadController::pauseUpload()
{
    throw CallingAnAbstractMethodException("Called: -(void)pauseUpload");
}

// Seconds with a millisecond fraction, so one minute past midnight on the reference day gives
// 60.0. It follows the system clock, and a difference between two values jumps if that clock is
// set in between.
double TARNUploadController::now()
{
    // The platform's reference date is 1 January 2001, UTC.
    static const qint64 referenceDate = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - referenceDate) / 1000.0;
}

void TARNUploadController::beginSession(bool startNow)
{
    m_progressController.setAssetProgressString(tarnLocalizedString(QStringLiteral("Processing...")));
    m_progressController.setTotalProgressString(tarnLocalizedString(QStringLiteral("Processing...")));
    m_progressController.setAssetNameString(QString());
    m_progressController.setAssetProgressValue(0, true);
    m_progressController.setTotalProgressValue(0, true);

    m_currentAsset = m_uploadAssets.value(0);

    // An asset whose file has a resume record takes its old token, so that
    // an interrupted upload resumes under the identifier the server knows.
    for (Asset* asset : std::as_const(m_uploadAssets)) {
        const std::optional<QVariantMap> data = m_environment.getPListData();
        const QVariant entry = data ? data->value(asset->fileName()) : QVariant();
        const QVariant token = entry.toMap().value(ResumeFile::assetGUIDKey);
        if (entry.metaType().id() == QMetaType::QVariantMap && token.metaType().id() == QMetaType::QString
            && !token.toString().isEmpty())
            asset->setAssetToken(token.toString());
        QVariantMap record = ResumeFile::assetEntry(asset->assetToken(), generatePListMetadata(*asset));
        // What an earlier run recorded of the asset's commit stays: the
        // asset must not be sent and committed a second time.
        for (const QString& mark : {ResumeFile::commitSentKey, ResumeFile::committedKey}) {
            if (entry.toMap().value(mark).toBool())
                record.insert(mark, true);
        }
        m_environment.writePListObject(record, asset->fileName());
    }

    m_totalUploadableBytes = calculateMaxbytes();
    m_totalAccumulatedBytes = 0;
    m_failCount = 0;
    m_startTime = startNow ? now() : 0;
    m_totalAssetCount = int(m_uploadAssets.size());
}

void TARNUploadController::markResumeRecord(const QString& mark, bool set)
{
    const std::optional<QVariantMap> data = m_environment.getPListData();
    const QVariant entry = data ? data->value(m_currentAsset->fileName()) : QVariant();
    if (entry.metaType().id() != QMetaType::QVariantMap)
        return;
    QVariantMap record = entry.toMap();
    if (set)
        record.insert(mark, true);
    else
        record.remove(mark);
    m_environment.writePListObject(record, m_currentAsset->fileName());
}

bool TARNUploadController::resumeRecordHas(const QString& mark) const
{
    const std::optional<QVariantMap> data = m_environment.getPListData();
    return data && data->value(m_currentAsset->fileName()).toMap().value(mark).toBool();
}

// Expects a non-empty list, which the callers below test first. The current asset is set before
// the step starts because the request builders read it from the member.
void TARNUploadController::startNextAsset()
{
    m_currentAsset = m_uploadAssets.value(0);
    handleAssetXMLUpload();
}

QString TARNUploadController::contactInfoXML() const
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("ContactSchema");
    const auto add = [&root](const char* name, const QString& value) {
        root.append_child(name).text().set(value.toUtf8().constData());
    };
    add("SchemaVersion", QStringLiteral("1"));
    add("AgentVersion", m_environment.versionString());
    add("AgentType", QStringLiteral("1"));
    add("AgentTokenID", m_environment.sessionId());
    add("ContactID", m_currentContactID);
    add("ContactListID", m_currentOrganization.value(QStringLiteral("id")).toString());
    return xmlText(root);
}

QString TARNUploadController::assetXML() const
{
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("Upload");
    root.append_child("Version").text().set("1");
    if (m_currentAsset) {
        const pugi::xml_document resource = assetResourceXML(*m_currentAsset, m_environment.loginCredentials());
        for (pugi::xml_node child : resource.children())
            root.append_copy(child);
    }
    return xmlText(root);
}

bool TARNUploadController::isReleaseUpload() const
{
    // The name is trimmed first, so one made only of blanks does not count as a release.
    return !trim(m_currentRelease).isEmpty();
}

void TARNUploadController::asyncWebRequestWithUrlString(const QString& path, const QString& content)
{
    cancelPendingRequest();
    m_uploadResponseData.clear();
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    const Defaults& defaults = m_environment.defaults();
    QUrl url(QStringLiteral("%1://%2%3").arg(ServiceSettings::scheme(defaults), ServiceSettings::host(defaults), path));
    QNetworkRequest request(url);
    const qint64 seconds = qint64(defaults.doubleForKey(SettingsKeys::URLTimeoutInterval));
    request.setTransferTimeout(int((seconds > 0 ? seconds : 300) * 1000));
    // The platform's form content type, which the service reads the body as.
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = m_network->post(request, content.toUtf8());
    m_controlConnection = reply;
    // The reply is taken as it comes and given up once it passes the bound,
    // so that no more than the bound is ever held.
    const qint64 bound = ServiceSettings::maximumReplyBytes(defaults);
    reply->setReadBufferSize(std::min<qint64>(bound + 1, 64 * 1024));
    const auto takeReply = [this, reply, bound] {
        m_uploadResponseData += reply->read(bound + 1 - m_uploadResponseData.size());
        return m_uploadResponseData.size() <= bound;
    };
    const auto replyTooLarge = [this, reply, bound] {
        m_controlConnection = nullptr;
        reply->abort();
        const QString reason = UrlError::replyTooLarge(bound).description;
        tarnLog("%s", qUtf8Printable(reason));
        // The service answered, with more than any of its documents holds:
        // an unreadable reply, which fails the asset.
        handleControlConnectionCompletion(pugi::xml_node(), reason);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, bound, replyTooLarge] {
        if (reply == m_controlConnection && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > bound)
            replyTooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, takeReply, replyTooLarge] {
        if (reply == m_controlConnection && !takeReply())
            replyTooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, takeReply, replyTooLarge] {
        reply->deleteLater();
        if (reply != m_controlConnection)
            return;
        if (reply->error() != QNetworkReply::NoError
            && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull()) {
            connectionDidFailWithError(reply->errorString());
            return;
        }
        if (!takeReply()) {
            replyTooLarge();
            return;
        }
        QString parseError;
        const std::shared_ptr<pugi::xml_document> document
            = tarnXmlDocumentWithContentsOfData(m_uploadResponseData, &parseError);
        if (!document && parseError.isEmpty())
            parseError = QStringLiteral("The reply is no XML document");
        handleControlConnectionCompletion(document ? document->document_element() : pugi::xml_node(), parseError);
    });
}

void TARNUploadController::cancelPendingRequest()
{
    if (QNetworkReply* reply = m_controlConnection.data()) {
        // Cleared before the abort, because aborting makes the reply emit finished and the handler
        // recognises a cancelled reply by this pointer no longer matching.
        m_controlConnection = nullptr;
        reply->abort();
    }
}

void TARNUploadController::callSaveAssetMetadataIncludeChunkCount(bool)
{
    m_progressController.setAssetProgressValue(0, true);
    m_progressController.setAssetProgressString(tarnLocalizedString(QStringLiteral("TARNUploadProcessing")));
    tarnLog("Saving asset metadata: token %s, hash %s, chunks 0, path %s", qUtf8Printable(m_currentAsset->assetToken()),
            qUtf8Printable(m_currentAsset->assetHash()), qUtf8Printable(m_currentAsset->finalFilePath()));
    m_controlState = ControlSavingMetadata;
    const QString body = QStringLiteral("contactInfoXML=%1&uploadToken=%2&assetToken=%3&assetMetaDataXML=%4"
                                        "&assetHash=%5&assetTotalChunks=%6")
                             .arg(escapedUTF8String(contactInfoXML()), escapedUTF8String(m_uploadToken),
                                  escapedUTF8String(m_currentAsset->assetToken()), escapedUTF8String(assetXML()),
                                  escapedUTF8String(m_currentAsset->assetHash()), QStringLiteral("0"));
    asyncWebRequestWithUrlString(ServiceSettings::agentServicesPath + QStringLiteral("/SaveAssetMetaData_Transitional"),
                                 body);
}

void TARNUploadController::callCommitUploadNew()
{
    m_progressController.setAssetProgressValue(0, true);
    m_progressController.setAssetProgressString(tarnLocalizedString(QStringLiteral("UploadCommit")));
    tarnLog("Committing asset: %s", qUtf8Printable(m_currentAsset->assetToken()));
    m_controlState = ControlCommitting;
    const QString body = QStringLiteral("contactInfoXML=%1&uploadToken=%2&UploadGuid=%3")
                             .arg(escapedUTF8String(contactInfoXML()), escapedUTF8String(m_uploadToken),
                                  escapedUTF8String(m_currentAsset->assetToken()));
    asyncWebRequestWithUrlString(ServiceSettings::agentServicesPath + QStringLiteral("/CommitUploadNew_Transitional"),
                                 body);
}

void TARNUploadController::callAbortUploadNewIsUserCanceled(bool userCanceled)
{
    m_progressController.setAssetProgressValue(0, true);
    m_progressController.setAssetProgressString(tarnLocalizedString(QStringLiteral("TARNUploadProcessing")));
    tarnLog("Aborting asset: %s", qUtf8Printable(m_currentAsset->assetToken()));
    m_controlState = userCanceled ? ControlAbortingOnCancel : ControlAbortingOnFailure;
    const QString body = QStringLiteral("contactInfoXML=%1&uploadToken=%2&UploadGuid=%3")
                             .arg(escapedUTF8String(contactInfoXML()), escapedUTF8String(m_uploadToken),
                                  escapedUTF8String(m_currentAsset->assetToken()));
    asyncWebRequestWithUrlString(ServiceSettings::agentServicesPath + QStringLiteral("/AbortUploadNew"), body);
}

// Accepts a reply only if it parsed, has a root and the root's name is in the list, compared with
// case. A rejection also replaces m_errorMessage, so callers can show it straight away.
bool TARNUploadController::confirmResponseNameIsContainedIn(const pugi::xml_node& root, const QStringList& names,
                                                            const QString& parseError)
{
    if (parseError.isEmpty() && root && names.contains(QString::fromUtf8(root.name())))
        return true;
    setErrorMessageFromResponse(root);
    return false;
}

bool TARNUploadController::confirmResponseHasName(const pugi::xml_node& root, const QString& name,
                                                  const QString& parseError)
{
    return confirmResponseNameIsContainedIn(root, {name}, parseError);
}

void TARNUploadController::setErrorMessageFromResponse(const pugi::xml_node& root)
{
    // The service's message is used as a localisation key. A null root, as after a parse error,
    // and any root other than Error get the general text.
    if (root && std::string_view(root.name()) == "Error")
        m_errorMessage = tarnLocalizedString(safeStringValueForName(root, QStringLiteral("Message")));
    else
        m_errorMessage = tarnLocalizedString(QStringLiteral("Unexpected Error Occured"));
}

// Unlike a refused reply, this neither removes the asset nor resets m_controlState, so the failure
// handler can still tell which call broke.
void TARNUploadController::connectionDidFailWithError(const QString& error)
{
    m_controlConnection = nullptr;
    tarnLog("connection: didFailWithError: %s", qUtf8Printable(error));
    m_errorMessage
        = filledFormat(tarnLocalizedString(QStringLiteral("Connection encountered an error. \nError: %@")), {error});
    handleControlConnectionFailure(error);
}

void TARNUploadController::handleControlConnectionCompletion(const pugi::xml_node& root, const QString& parseError)
{
    m_controlConnection = nullptr;
    static const QStringList accepted
        = {QStringLiteral("Success"), QStringLiteral("MediaID"), QStringLiteral("ReleaseID")};
    if (!confirmResponseNameIsContainedIn(root, accepted, parseError)) {
        m_controlState = ControlIdle;
        incrementFailureCount();
        m_progressController.showUploadFailedAlert(m_errorMessage);
        emit assetFinished(m_currentAsset->fileName(), m_currentAsset->assetToken(), false, m_errorMessage);
        removeUploadAssetAtIndex(0, true, false);
        if (!m_uploadAssets.isEmpty()) {
            tarnLogLine(QStringLiteral("Uploading next queued asset after commit failure"));
            startNextAsset();
        } else {
            saveAndClose();
        }
        return;
    }

    switch (m_controlState) {
    case ControlSavingMetadata:
        tarnLogLine(QStringLiteral("Handling Asset Metadata Completion"));
        m_controlState = ControlIdle;
        handleAssetUpload(false);
        break;
    case ControlCommitting: {
        tarnLogLine(QStringLiteral("Handling Asset Commit Completion"));
        m_controlState = ControlIdle;
        // The commit is on record before the copy and the record go, so that
        // a run ended in between does not send the asset again.
        markResumeRecord(ResumeFile::committedKey);
        m_environment.removeOwnCopy(m_currentAsset->finalFilePath());
        if (!m_keepsCommittedRecords)
            m_environment.removePListObject(m_currentAsset->fileName());
        emit assetFinished(m_currentAsset->fileName(), m_currentAsset->assetToken(), true, QString());
        removeUploadAssetAtIndex(0, true, true);
        if (!m_uploadAssets.isEmpty()) {
            tarnLogLine(QStringLiteral("Uploading Next Queued Asset after successful commit"));
            startNextAsset();
        } else {
            saveAndClose();
        }
        break;
    }
    case ControlAbortingOnCancel:
        tarnLogLine(QStringLiteral("Handling Abort Asset on Cancel Completion"));
        m_controlState = ControlIdle;
        saveAndClose();
        break;
    case ControlAbortingOnFailure:
        tarnLogLine(QStringLiteral("Handling Abort Asset on Failure Completion"));
        m_controlState = ControlIdle;
        incrementFailureCount();
        emit assetFinished(m_currentAsset->fileName(), m_currentAsset->assetToken(), false, m_errorMessage);
        removeUploadAssetAtIndex(0, true, false);
        if (!m_uploadAssets.isEmpty()) {
            tarnLogLine(QStringLiteral("Uploading next queued asset after abort on failure"));
            startNextAsset();
        } else {
            saveAndClose();
        }
        break;
    default:
        break;
    }
}

// Sums the assets in the list at this moment, so it has to run before any is removed. A double
// holds whole byte counts exactly up to 2 to the power of 53.
double TARNUploadController::calculateMaxbytes() const
{
    double total = 0;
    for (const Asset* asset : m_uploadAssets)
        total += double(asset->assetSizeValue());
    return total;
}

// With three assets, the first two failures give SomeAssetsFailed and the third AllAssetsFailed;
// with a single asset, its failure gives AllAssetsFailed at once.
void TARNUploadController::incrementFailureCount()
{
    ++m_failCount;
    m_errorState = m_failCount == m_totalAssetCount ? AllAssetsFailed : SomeAssetsFailed;
}

// An index outside the list is ignored. Without deleteRecord, m_currentAsset goes on pointing at
// the removed asset until startNextAsset replaces it.
void TARNUploadController::removeUploadAssetAtIndex(int index, bool includeProgressWindow, bool deleteRecord)
{
    if (index < 0 || index >= m_uploadAssets.size())
        return;
    Asset* removed = m_uploadAssets.takeAt(index);
    if (deleteRecord && removed == m_currentAsset) {
        // Cleared first, so the member no longer refers to the asset once it deletes itself.
        m_currentAsset = nullptr;
        removed->deleteSelf();
    }
    // The same index is used for the progress window, whose rows must therefore stay in the order
    // of the list.
    if (includeProgressWindow)
        m_progressController.removeAssetControllerObjectAtIndex(index);
}

// Shows at most one summary, chosen by the last error state, and none when no failure was
// recorded. finished comes last, after the progress controller has been told to save and close.
void TARNUploadController::saveAndClose()
{
    switch (m_errorState) {
    case MetadataCallFailed:
        m_progressController.showFailureAlertWithMessage(tarnLocalizedString(QStringLiteral("UploadFailedAlert")),
                                                         m_errorMessage);
        break;
    case SomeAssetsFailed:
        m_progressController.showFailureAlertWithMessage(
            tarnLocalizedString(QStringLiteral("UploadSomeFilesFailAlert")),
            tarnLocalizedString(QStringLiteral("UploadSomeFilesFailInformativeText")));
        break;
    case AllAssetsFailed:
        m_progressController.showFailureAlertWithMessage(
            tarnLocalizedString(QStringLiteral("UploadAllFilesFailAlert")),
            tarnLocalizedString(QStringLiteral("UploadAllFilesFailInformativeText")));
        break;
    default:
        break;
    }
    m_progressController.saveAndClose();
    emit finished();
}

// Drops fractions and shows hours only when there are any: 65 gives 01:05, and 3725 leaves 125
// after one hour, hence 01:02:05. Zero and negative values give 00:00; a hundred hours or more
// simply take more digits.
QString TARNUploadController::formattedTimeValue(double seconds)
{
    qint64 remainder = seconds > 0 ? qint64(seconds) : 0;
    const qint64 hours = remainder >= 3600 ? remainder / 3600 : 0;
    remainder -= hours * 3600;
    const qint64 minutes = remainder >= 60 ? remainder / 60 : 0;
    remainder -= minutes * 60;
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    if (hours == 0)
        return twoDigits(minutes) + QLatin1Char(':') + twoDigits(remainder);
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(remainder);
}

QString TARNUploadController::formattedByteValue(double bytes) const
{
    return m_environment.byteFormatter().stringForObjectValue(bytes);
}

QString TARNUploadController::uploadProgresStringForCurrent(double current, double total, int percent,
                                                            double throughput, double estimatedRemaining) const
{
    // An estimate of zero or less means there is no time to show, and the shorter text leaves out
    // the throughput as well. The values must stay in the order of the placeholders in the
    // localised text.
    if (estimatedRemaining > 0)
        return filledFormat(tarnLocalizedString(QStringLiteral("UploadProgressWithRemaining")),
                            {formattedByteValue(current), formattedByteValue(total), QString::number(percent),
                             formattedByteValue(throughput), formattedTimeValue(estimatedRemaining)});
    return filledFormat(tarnLocalizedString(QStringLiteral("UploadProgress")),
                        {formattedByteValue(current), formattedByteValue(total), QString::number(percent)});
}
