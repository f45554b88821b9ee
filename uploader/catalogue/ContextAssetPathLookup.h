#pragma once

#include "core/FileUtilities.h"

class ManagedObjectContext;

// The catalogue side of FileUtilities::filePathIsUnique: the assets of one
// context whose filePath is the given path.
class ContextAssetPathLookup : public AssetPathLookup {
public:
    explicit ContextAssetPathLookup(ManagedObjectContext& context)
        : m_context(context)
    {
    }

    std::optional<qsizetype> countAssetsWithFilePath(const QString& filePath) const override;

private:
    ManagedObjectContext& m_context;
};
