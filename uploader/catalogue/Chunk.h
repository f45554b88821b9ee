#pragma once

#include "catalogue/ManagedObject.h"

#include <QString>

#include <optional>

class Asset;

// A piece of an asset in transit. Part of the catalogue's model; the uploader
// itself never makes one.
class Chunk : public ManagedObject {
public:
    static const QString entity; // "Chunk"

    std::optional<qint16> index() const;
    void setIndex(std::optional<qint16> value);
    qint16 indexValue() const;
    void setIndexValue(qint16 value);

    std::optional<qint16> uploadAttemptCount() const;
    void setUploadAttemptCount(std::optional<qint16> value);
    qint16 uploadAttemptCountValue() const;
    void setUploadAttemptCountValue(qint16 value);

    QString encodedData() const;
    void setEncodedData(const QString& value);
    QString chunkHash() const;
    void setChunkHash(const QString& value);

    // Inverse of Asset::currentChunk.
    Asset* asset() const;
    void setAsset(Asset* asset);
};
