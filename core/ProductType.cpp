#include "core/ProductType.h"

namespace ProductType {

bool isLaurel(const QString& productType)
{
    return productType == laurel;
}

bool isBrio(const QString& productType)
{
    return productType == brio;
}

bool isAdvertising(const QString& productType)
{
    return productType == advertising;
}

bool isMusic(const QString& productType)
{
    return productType == music;
}

} // namespace ProductType
