#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <string_view>
#include <type_traits>

class Asset;

// How a text attribute is stored.
enum class AssetTextRule {
    AsGiven,
    // The characters XML cannot hold are dropped on the way in: names, probe
    // values and descriptive metadata end up in the XML the service parses.
    XmlSafe,
};

// One stored attribute of an Asset, a row of the table in
// catalogue/AssetAttributes.h: its key in the record, the type of its value,
// how a text is stored and the value a new asset starts with. Asset's typed
// accessors (artist(), setArtist(), genreValue(), …) read and store through
// these. Constant, so usable from any thread with an asset of that thread.
//
// T is QString for a text, otherwise qint16, qint32, qint64 or bool. A text
// reads as a null QString while unset and a null text unsets it; a number or
// flag reads and is stored as std::optional<T>, nothing meaning unset.
template <class T> struct AssetAttribute {
    static constexpr bool isText = std::is_same_v<T, QString>;
    static_assert(isText || std::is_integral_v<T>, "an asset attribute holds a text, an integer or a flag");
    using Value = std::conditional_t<isText, QString, std::optional<T>>;

    // The key, as the table spells it.
    std::u16string_view name;
    // For a text.
    AssetTextRule rule = AssetTextRule::AsGiven;
    // For a text the localisation key of the text a new asset starts with
    // (empty: it starts unset), for a number or flag the value (or nothing).
    std::conditional_t<isText, std::u16string_view, std::optional<T>> insertionDefault = {};

    // The key ManagedObject::value and setValue take; it shares the table's
    // text, nothing is copied.
    QString key() const
    {
        return QString::fromRawData(reinterpret_cast<const QChar*>(name.data()), qsizetype(name.size()));
    }

    Value get(const Asset& asset) const;
    // Stores the value, a text by its rule. A plain store: a hand-written
    // setter of Asset that adds a rule (setStartOfMessage, say) is not run.
    void set(Asset& asset, const Value& value) const;
    // Stores the value a new asset starts with, if the attribute has one.
    void setInsertionDefault(Asset& asset) const;
};

extern template struct AssetAttribute<QString>;
extern template struct AssetAttribute<qint16>;
extern template struct AssetAttribute<qint32>;
extern template struct AssetAttribute<qint64>;
extern template struct AssetAttribute<bool>;
