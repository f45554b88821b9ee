#include "tarn-receive/AssetResult.h"

QString AssetResult::outcomeName(Outcome outcome)
{
    // With no default label, compilers can warn when a new enumerator lacks a case.
    switch (outcome) {
    case Outcome::Completed:
        return QStringLiteral("completed");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Cancelled:
        return QStringLiteral("cancelled");
    }
    return QString();
}

QString AssetResult::hashCheckName(HashCheck check)
{
    switch (check) {
    case HashCheck::NotChecked:
        return QStringLiteral("not checked");
    case HashCheck::Match:
        return QStringLiteral("match");
    case HashCheck::Mismatch:
        return QStringLiteral("mismatch");
    }
    // Reached only by a value that is no named enumerator, which gives a null string.
    return QString();
}
