#include "devserver/FaultSwitches.h"

#include <optional>

namespace {

// Keeps text that is no number, the empty string included, apart from a real 0.
std::optional<qint64> number(const QString& value)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

} // namespace

// 0 is off, a negative count never runs down, and a positive one does: with 2, two calls return
// true and the third false.
bool FaultSwitches::Switch::take()
{
    if (times == 0)
        return false;
    if (times > 0)
        --times;
    return true;
}

bool FaultSwitches::set(const QString& name, const QString& value, QString* error)
{
    struct Entry {
        const char* name;
        Switch* target;
        bool isTimes;
    };
    const Entry entries[] = {
        {"downloadDropAfterBytes", &m_downloadDrop, false},
        {"downloadDropTimes", &m_downloadDrop, true},
        {"uploadDropAfterBytes", &m_uploadDrop, false},
        {"uploadDropTimes", &m_uploadDrop, true},
        {"uploadErrorCode", &m_uploadError, false},
        {"uploadErrorTimes", &m_uploadError, true},
        {"delayMilliseconds", &m_delay, false},
        {"delayTimes", &m_delay, true},
        {"errorStatus", &m_error, false},
        {"errorTimes", &m_error, true},
        {"corruptMD5", &m_corruptMD5, true},
        {"refuseDataPort", &m_refuseDataPort, true},
        {"uploadNoDataPort", &m_noDataPort, true},
        {"expireTokenTimes", &m_expireToken, true},
        {"truncateFileAt", &m_truncateFile, false},
        {"truncateFileTimes", &m_truncateFile, true},
        {"asperaDropAfterBytes", &m_asperaDrop, false},
        {"asperaDropTimes", &m_asperaDrop, true},
        {"asperaRefuseLogin", &m_asperaRefuseLogin, true},
        {"asperaStall", &m_asperaStall, true},
    };
    if (name == QLatin1String("uploadErrorCommand")) {
        m_uploadErrorCommand = value;
        return true;
    }
    if (name == QLatin1String("delayTarget")) {
        m_delayTarget = value;
        return true;
    }
    if (name == QLatin1String("errorTarget")) {
        m_errorTarget = value;
        return true;
    }
    if (name == QLatin1String("expireTokenAt")) {
        // The operation is the switch's only value: naming it arms it.
        m_expireTokenTarget = value;
        if (m_expireToken.times == 0)
            m_expireToken.times = 1;
        return true;
    }
    if (name == QLatin1String("errorStatus") && !(number(value) >= 400 && number(value) <= 599)) {
        *error = QStringLiteral("errorStatus takes an HTTP error status (400 to 599), not \"%1\"").arg(value);
        return false;
    }
    for (const Entry& entry : entries) {
        if (name != QLatin1String(entry.name))
            continue;
        const std::optional<qint64> parsed = number(value);
        if (!parsed || *parsed < -1 || (!entry.isTimes && *parsed < 0)) {
            *error = QStringLiteral("%1 takes a whole number, not \"%2\"").arg(name, value);
            return false;
        }
        if (entry.isTimes) {
            entry.target->times = int(*parsed);
        } else {
            entry.target->value = *parsed;
            // Setting a fault's value arms it once unless its count is set too.
            if (entry.target->times == 0)
                entry.target->times = 1;
        }
        return true;
    }
    *error = QStringLiteral("no fault switch is named \"%1\"").arg(name);
    return false;
}

// Resets values and targets as well as counts.
void FaultSwitches::clear()
{
    *this = FaultSwitches();
}

QJsonObject FaultSwitches::toJson() const
{
    return {
        {QStringLiteral("downloadDropAfterBytes"), m_downloadDrop.value},
        {QStringLiteral("downloadDropTimes"), m_downloadDrop.times},
        {QStringLiteral("uploadDropAfterBytes"), m_uploadDrop.value},
        {QStringLiteral("uploadDropTimes"), m_uploadDrop.times},
        {QStringLiteral("uploadErrorCommand"), m_uploadErrorCommand},
        {QStringLiteral("uploadErrorCode"), m_uploadError.value},
        {QStringLiteral("uploadErrorTimes"), m_uploadError.times},
        {QStringLiteral("delayTarget"), m_delayTarget},
        {QStringLiteral("delayMilliseconds"), m_delay.value},
        {QStringLiteral("delayTimes"), m_delay.times},
        {QStringLiteral("errorTarget"), m_errorTarget},
        {QStringLiteral("errorStatus"), m_error.value},
        {QStringLiteral("errorTimes"), m_error.times},
        {QStringLiteral("corruptMD5"), m_corruptMD5.times},
        {QStringLiteral("refuseDataPort"), m_refuseDataPort.times},
        {QStringLiteral("uploadNoDataPort"), m_noDataPort.times},
        {QStringLiteral("expireTokenAt"), m_expireTokenTarget},
        {QStringLiteral("expireTokenTimes"), m_expireToken.times},
        {QStringLiteral("truncateFileAt"), m_truncateFile.value},
        {QStringLiteral("truncateFileTimes"), m_truncateFile.times},
        {QStringLiteral("asperaDropAfterBytes"), m_asperaDrop.value},
        {QStringLiteral("asperaDropTimes"), m_asperaDrop.times},
        {QStringLiteral("asperaRefuseLogin"), m_asperaRefuseLogin.times},
        {QStringLiteral("asperaStall"), m_asperaStall.times},
    };
}

// Off is -1 because 0 is a real setting: reset before the first byte.
qint64 FaultSwitches::takeDownloadDrop()
{
    return m_downloadDrop.take() ? m_downloadDrop.value : -1;
}

qint64 FaultSwitches::takeUploadDrop()
{
    return m_uploadDrop.take() ? m_uploadDrop.value : -1;
}

int FaultSwitches::takeUploadError(const QString& command)
{
    // The target is compared before take(), so calls for other commands leave the count alone. "*"
    // matches every command.
    if (m_uploadErrorCommand != command && m_uploadErrorCommand != QLatin1String("*"))
        return 0;
    return m_uploadError.take() ? int(m_uploadError.value) : 0;
}

int FaultSwitches::takeDelay(const QString& target)
{
    if (m_delayTarget != target && m_delayTarget != QLatin1String("*"))
        return 0;
    // A delay of 0 still spends one use, though the caller sees the same result as with the fault
    // off.
    return m_delay.take() ? int(m_delay.value) : 0;
}

int FaultSwitches::takeError(const QString& target)
{
    if (m_errorTarget != target && m_errorTarget != QLatin1String("*"))
        return 0;
    // When only errorTimes has been set the value is still 0, so a use is spent and the caller
    // sees no error.
    return m_error.take() ? int(m_error.value) : 0;
}

bool FaultSwitches::takeCorruptMD5()
{
    return m_corruptMD5.take();
}

bool FaultSwitches::takeRefuseDataPort()
{
    return m_refuseDataPort.take();
}

bool FaultSwitches::takeNoDataPort()
{
    return m_noDataPort.take();
}

bool FaultSwitches::takeExpireToken(const QString& operation)
{
    if (m_expireTokenTarget != operation && m_expireTokenTarget != QLatin1String("*"))
        return false;
    return m_expireToken.take();
}

qint64 FaultSwitches::takeFileTruncation()
{
    return m_truncateFile.take() ? m_truncateFile.value : -1;
}

qint64 FaultSwitches::takeAsperaDrop()
{
    return m_asperaDrop.take() ? m_asperaDrop.value : -1;
}

bool FaultSwitches::takeAsperaRefuseLogin()
{
    return m_asperaRefuseLogin.take();
}

bool FaultSwitches::takeAsperaStall()
{
    return m_asperaStall.take();
}
