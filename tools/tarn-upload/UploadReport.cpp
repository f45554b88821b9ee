#include "UploadReport.h"

#include <algorithm>

qsizetype UploadReport::count(Outcome outcome) const
{
    return std::count_if(assets.cbegin(), assets.cend(),
                         [outcome](const Asset& asset) { return asset.outcome == outcome; });
}

QString UploadReport::outcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Committed:
        return QStringLiteral("committed");
    case Outcome::Failed:
        return QStringLiteral("failed");
    case Outcome::Cancelled:
        break;
    }
    return QStringLiteral("cancelled");
}
