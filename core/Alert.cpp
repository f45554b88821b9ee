#include "core/Alert.h"

#include "core/Localization.h"

QString Alert::localizedMessage() const
{
    return filledFormat(tarnLocalizedString(messageKey), messageArguments);
}

QString Alert::localizedInformative() const
{
    if (informativeKey.isEmpty())
        return informativeText;
    return filledFormat(tarnLocalizedString(informativeKey), informativeArguments);
}
