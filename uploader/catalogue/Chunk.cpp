#include "catalogue/Chunk.h"

#include "catalogue/Asset.h"

const QString Chunk::entity = QStringLiteral("Chunk");

std::optional<qint16> Chunk::index() const
{
    return scalarValue<qint16>(QStringLiteral("index"));
}

void Chunk::setIndex(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("index"), value);
}

qint16 Chunk::indexValue() const
{
    return index().value_or(0);
}

void Chunk::setIndexValue(qint16 value)
{
    setIndex(value);
}

std::optional<qint16> Chunk::uploadAttemptCount() const
{
    return scalarValue<qint16>(QStringLiteral("uploadAttemptCount"));
}

void Chunk::setUploadAttemptCount(std::optional<qint16> value)
{
    setScalarValue(QStringLiteral("uploadAttemptCount"), value);
}

qint16 Chunk::uploadAttemptCountValue() const
{
    return uploadAttemptCount().value_or(0);
}

void Chunk::setUploadAttemptCountValue(qint16 value)
{
    setUploadAttemptCount(value);
}

QString Chunk::encodedData() const
{
    return textValue(QStringLiteral("encodedData"));
}

void Chunk::setEncodedData(const QString& value)
{
    setTextValue(QStringLiteral("encodedData"), value);
}

QString Chunk::chunkHash() const
{
    return textValue(QStringLiteral("chunkHash"));
}

void Chunk::setChunkHash(const QString& value)
{
    setTextValue(QStringLiteral("chunkHash"), value);
}

// Null when no asset is linked, when the context cannot find the record, or when it is not an
// Asset.
Asset* Chunk::asset() const
{
    return dynamic_cast<Asset*>(relatedObject(QStringLiteral("asset")));
}

void Chunk::setAsset(Asset* asset)
{
    setRelatedObject(QStringLiteral("asset"), asset);
}
