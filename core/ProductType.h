#pragma once

#include <QString>

// The service's product types, as the text codes the credentials, the asset
// records and the documents carry.
namespace ProductType {

inline const QString laurel = QStringLiteral("1"); // Laurel awards submission
inline const QString brio = QStringLiteral("2"); // Brio awards submission
inline const QString advertising = QStringLiteral("3");
inline const QString music = QStringLiteral("4");

// Each is false for a null (unset) product type.
bool isLaurel(const QString& productType);
bool isBrio(const QString& productType);
bool isAdvertising(const QString& productType);
bool isMusic(const QString& productType);

} // namespace ProductType
