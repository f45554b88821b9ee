#pragma once

#include <QString>

// Where the decrypt tool's key file lives. The agent's setting
// "TARNDecryptKeyFile" (domain "com.fenwhist.tarnapp") names it when it is
// set, a leading "~/" standing for the home folder; otherwise it is
// "tarndecrypt.key" in the "fenwhist" folder of the XDG config folder, beside
// the user defaults. Read at each call, like every default.

// The key file named by the setting, or the default one.
QString decryptKeyFilePath();

// <XDG_CONFIG_HOME, else ~/.config>/fenwhist/tarndecrypt.key
QString defaultDecryptKeyFilePath();
