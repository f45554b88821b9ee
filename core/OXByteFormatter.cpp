#include "core/OXByteFormatter.h"

#include <array>

OXByteFormatter::OXByteFormatter(const QLocale& locale, UnitNames names)
    : m_locale(locale)
    , m_names(names)
{
    // Two decimals as printf's %.2f writes them: the locale's decimal
    // separator, no grouping (a value of 1000 TB or more is the only one with
    // more than four integer digits).
    m_locale.setNumberOptions(m_locale.numberOptions() | QLocale::OmitGroupSeparator);
}

QString OXByteFormatter::stringForObjectValue(const QVariant& value) const
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Float:
    case QMetaType::Double:
        break;
    default:
        return {};
    }
    static constexpr std::array legacyUnits{"B", "KB", "MB", "GB", "TB"};
    static constexpr std::array binaryUnits{"B", "KiB", "MiB", "GiB", "TiB"};
    const auto& units = m_names == UnitNames::Binary ? binaryUnits : legacyUnits;
    // A 32-bit float: a count above 2^24 bytes is rounded before it is
    // divided, which the two decimals shown hide.
    float amount = value.toFloat();
    size_t unit = 0;
    while (amount >= 1024.0f && unit + 1 < units.size()) {
        amount /= 1024.0f;
        ++unit;
    }
    return m_locale.toString(static_cast<double>(amount), 'f', 2) + QLatin1Char(' ') + QLatin1String(units[unit]);
}
