#include "catalogue/AssetAttribute.h"

#include "catalogue/Asset.h"
#include "core/Localization.h"
#include "core/StringAdditions.h"

template <class T> typename AssetAttribute<T>::Value AssetAttribute<T>::get(const Asset& asset) const
{
    if constexpr (isText)
        return asset.textValue(key());
    else
        return asset.scalarValue<T>(key());
}

template <class T> void AssetAttribute<T>::set(Asset& asset, const Value& value) const
{
    if constexpr (isText)
        asset.setTextValue(key(), rule == AssetTextRule::XmlSafe ? textWithoutXMLForbiddenCharacters(value) : value);
    else
        asset.setScalarValue(key(), value);
}

template <class T> void AssetAttribute<T>::setInsertionDefault(Asset& asset) const
{
    if constexpr (isText) {
        if (!insertionDefault.empty())
            set(asset,
                tarnLocalizedString(QString::fromUtf16(insertionDefault.data(), qsizetype(insertionDefault.size()))));
    } else if (insertionDefault) {
        set(asset, insertionDefault);
    }
}

template struct AssetAttribute<QString>;
template struct AssetAttribute<qint16>;
template struct AssetAttribute<qint32>;
template struct AssetAttribute<qint64>;
template struct AssetAttribute<bool>;
