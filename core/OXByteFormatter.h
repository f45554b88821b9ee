#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

// Shows a count of bytes the way the applications' alerts and progress texts
// do: "1.50 KB", "500.00 B", two decimals in the given locale.
class OXByteFormatter {
public:
    // How the units are named: "KB", "MB", ... as the agent shows them, or
    // by what they are, "KiB", "MiB", ... (the divisor is 1024 in both).
    enum class UnitNames { Legacy, Binary };

    explicit OXByteFormatter(const QLocale& locale = QLocale(), UnitNames names = UnitNames::Legacy);

    // A string comes back unchanged. A number is taken as a 32-bit floating
    // point count of bytes and divided by 1024 while it is at least 1024 and
    // the unit is below TB (B, KB, MB, GB, TB); the text is the value with two
    // decimals, a space and the unit. Anything else gives a null QString.
    QString stringForObjectValue(const QVariant& value) const;

private:
    QLocale m_locale;
    UnitNames m_names;
};
