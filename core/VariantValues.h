#pragma once

#include <QString>
#include <QVariant>

// What a loosely typed value (a user default, a property-list entry, a
// session dictionary's value from the other application) is, and how it reads
// as the type asked for when it is not of that type.
enum class VariantKind { Bool, Signed, Unsigned, Real, Text, Other };

namespace VariantValues {

VariantKind kindOf(const QVariant& value);

// A whole number of any width and sign.
inline bool isWholeNumber(const QVariant& value)
{
    const VariantKind kind = kindOf(value);
    return kind == VariantKind::Signed || kind == VariantKind::Unsigned;
}
inline bool isRealNumber(const QVariant& value)
{
    return kindOf(value) == VariantKind::Real;
}
inline bool isDictionary(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QVariantMap || value.metaType().id() == QMetaType::QVariantHash;
}

// How a value reads when it is not of the type asked for, the way the
// platform's defaults do it:
// - bool: a number is true when it is not zero; a text is true when it is
//   "YES" or "true" in any case, or when its leading number is not zero ("1"
//   and "0.5" are true; "NO", "0", "false" and any other text are false), so
//   that a real number written to the file reads as it did before.
// - integer: true is 1, false 0; a real number is truncated toward zero; a
//   text gives its leading whole number ("180.0" is 180, "abc" is 0).
// - double: true is 1, false 0; a text gives its leading decimal number in
//   the C notation, whatever the user's locale.
// - text: a number gives its decimal form (true "1", false "0").
// - lists, dictionaries and anything else: false, 0, nothing.

bool readBool(const QVariant& value);
qint64 readInteger(const QVariant& value);
double readReal(const QVariant& value);
QString readText(const QVariant& value);

} // namespace VariantValues
