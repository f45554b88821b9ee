#include "catalogue/AssetAttributes.h"

#include "catalogue/Asset.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <variant>

namespace {

// A value of the attribute's type, and how the record holds it.
template <class T> typename AssetAttribute<T>::Value sample()
{
    if constexpr (AssetAttribute<T>::isText)
        return QStringLiteral("sample");
    else if constexpr (std::is_same_v<T, bool>)
        return true;
    else
        return T(7);
}

template <class T> QVariant stored(const typename AssetAttribute<T>::Value& value)
{
    if constexpr (AssetAttribute<T>::isText)
        return QVariant(value);
    else
        return QVariant::fromValue(*value);
}

bool isUnset(const AssetAttr::AnyAttribute& attribute, const Asset& asset)
{
    return std::visit(
        [&asset]<class Type>(const AssetAttribute<Type>* descriptor) {
            const auto value = descriptor->get(asset);
            if constexpr (AssetAttribute<Type>::isText)
                return value.isNull();
            else
                return !value.has_value();
        },
        attribute);
}

QString keyOf(const AssetAttr::AnyAttribute& attribute)
{
    return std::visit([](const auto* descriptor) { return descriptor->key(); }, attribute);
}

TEST(AssetAttributes, EachAttributeRoundTripsThroughItsOwnKeyAlone)
{
    for (const AssetAttr::AnyAttribute& attribute : AssetAttr::all) {
        const QString key = keyOf(attribute);
        SCOPED_TRACE(key.toStdString());
        std::visit(
            [&]<class Type>(const AssetAttribute<Type>* descriptor) {
                using Value = typename AssetAttribute<Type>::Value;
                const Value value = sample<Type>();
                Asset asset;

                descriptor->set(asset, value);
                EXPECT_EQ(asset.value(key), stored<Type>(value));
                EXPECT_EQ(asset.value(key).metaType(), stored<Type>(value).metaType());
                EXPECT_EQ(descriptor->get(asset), value);
                for (const AssetAttr::AnyAttribute& other : AssetAttr::all) {
                    if (other != attribute) {
                        EXPECT_TRUE(isUnset(other, asset)) << "shares its key: " << keyOf(other).toStdString();
                    }
                }

                descriptor->set(asset, Value());
                EXPECT_FALSE(asset.value(key).isValid());

                asset.setValue(key, stored<Type>(value));
                EXPECT_EQ(descriptor->get(asset), value) << "a plain store is read back";
            },
            attribute);
    }
}

} // namespace
