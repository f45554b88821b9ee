#include "catalogue/ContextAssetPathLookup.h"

#include "catalogue/Asset.h"
#include "catalogue/ManagedObjectContext.h"

std::optional<qsizetype> ContextAssetPathLookup::countAssetsWithFilePath(const QString& filePath) const
{
    QString error;
    const QList<ManagedObject*> matches = m_context.fetch(
        Asset::entity,
        [&filePath](const ManagedObject& asset) { return static_cast<const Asset&>(asset).filePath() == filePath; }, {},
        &error);
    // Keeps a failed fetch, which returns an empty list, from passing as a count of 0.
    if (!error.isNull())
        return std::nullopt;
    return matches.size();
}
