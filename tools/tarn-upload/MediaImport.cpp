/*
 * Copies a file chunk by chunk and hashes the result, so that the MD5 describes the bytes at the
 * destination. run() ends in one of three ways: an MD5, an error text, or both empty after a
 * cancel. Copies of the object share one state, so cancel() on one stops a run on another.
 */
#include "MediaImport.h"

#include <QFile>
#include <QFileInfo>

#include <vector>

namespace {

constexpr qint64 chunkSize = 1 << 20;

} // namespace

MediaImport::MediaImport()
    : m_state(std::make_shared<State>())
{
}

// The flag stops the copy loop and the hasher has its own switch. The flag is not cleared again,
// so a new run needs a new object.
void MediaImport::cancel() const
{
    m_state->cancelled.store(true);
    m_state->hasher.setIsCanceling(true);
}

MediaImport::Result MediaImport::run(const QString& source, const QString& destination) const
{
    // With equal paths, opening the destination would truncate the source before it was read.
    if (QFileInfo(source).absoluteFilePath() != QFileInfo(destination).absoluteFilePath()) {
        QFile in(source);
        QFile out(destination);
        if (!in.open(QIODevice::ReadOnly))
            return {QString(), QStringLiteral("cannot read %1: %2").arg(source, in.errorString())};
        // A copy left over from an earlier run is replaced whole.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {QString(), QStringLiteral("cannot write %1: %2").arg(destination, out.errorString())};
        std::vector<char> buffer(chunkSize);
        for (;;) {
            if (m_state->cancelled.load())
                return {};
            const qint64 count = in.read(buffer.data(), chunkSize);
            if (count < 0)
                return {QString(), QStringLiteral("cannot read %1: %2").arg(source, in.errorString())};
            if (count == 0)
                break;
            if (out.write(buffer.data(), count) != count)
                return {QString(), QStringLiteral("cannot write %1: %2").arg(destination, out.errorString())};
        }
        // Writes are buffered, so a full disk may show only here.
        if (!out.flush())
            return {QString(), QStringLiteral("cannot write %1: %2").arg(destination, out.errorString())};
    }

    const QString md5 = m_state->hasher.calculateMD5ForFile(destination, chunkSize);
    // Tested before the null check, so that a hash cut short counts as cancelled and not as an
    // unreadable file.
    if (m_state->cancelled.load())
        return {};
    if (md5.isNull())
        return {QString(), QStringLiteral("cannot read %1").arg(destination)};
    return {md5, QString()};
}
