#pragma once

#include <QString>
#include <QStringList>

class ApplicationBundle;
class Defaults;
class LoginItemsController;

// The rules that tie some of the agent's settings to others, whoever changes
// them (the preferences window today): the uploader's quality-check switches,
// the two ways of filing video that exclude each other, and the reset to the
// initial values.
namespace PreferenceRules {

// The six single quality checks the advanced switch turns on or off together.
extern const QStringList singleQAChecks;

// Bypassing the quality checks turns the advanced checks, and the six with
// them, off; ending the bypass leaves them off.
void setBypassVideoQAChecks(Defaults& defaults, bool on);
// The advanced checks turn the six single checks on or off with them.
void setPerformAdvVideoQAChecks(Defaults& defaults, bool on);
// Whether the advanced switch may be changed: not while the checks are
// bypassed.
bool canChangePerformAdvVideoQAChecks(const Defaults& defaults);
// Whether the six single checks may be changed one by one: only with the
// advanced checks on and not bypassed.
bool canChangeSingleQAChecks(const Defaults& defaults);

// "downloadVideoToSDHDFolder" and "downloadVideoToReleaseFolder" exclude each
// other: sets `key` and, when it goes on, switches the other off. Answers the
// key switched off, or a null string.
QString setVideoFolderOption(Defaults& defaults, const QString& key, bool on);
// Whether `key` is one of those two options.
bool isVideoFolderOption(const QString& key);

// The reset to initial values: the user's own value of every setting the
// agent registers (and of "downloadVideoToSDHDFolder") is removed, so that
// the registered one shows again; the agent goes back into the login items
// and the advanced quality checks, with the six, go off.
void revertToInitialValues(Defaults& defaults, const ApplicationBundle& bundle, LoginItemsController& loginItems);

} // namespace PreferenceRules
