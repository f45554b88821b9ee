#pragma once

#include "app/ResumeFile.h"
#include "catalogue/AssetEnvironment.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class AlertPresenter;
class ApplicationBundle;
class Defaults;
class NotificationCenter;
class OXByteFormatter;
class RecordStore;

// What the upload transports, the import and the progress and metadata
// controllers need from the running uploader: the agent's credentials, the
// uploader's version, settings and resources, the resume file, the working
// folders with the rule of which copies are its own, the record store, and
// the few requests they make of the window's side. The application state
// (TARNUpload_AppDelegate) answers it; these users never see the rest of it.
//
// Main thread only. The environment outlives every user it is given to;
// references it returns live as long as it does. Values are read at the
// moment of use, so new credentials or a changed default take effect at once.
class UploadEnvironment : public AssetEnvironment {
public:
    // --- Credentials, as the agent last sent them --------------------------
    // The whole dictionary: the upload server, the genre lists, the session.
    virtual QVariantMap loginCredentials() const = 0;
    // The agent's session token; null without one.
    virtual QString sessionId() const = 0;
    // Asks the agent for fresh credentials (a session that expired during
    // an upload); they arrive later, through the credentials path.
    virtual void requestFreshCredentials() {}
    // The account's product type ("advertising" forced by a default).
    virtual QString productType() const = 0;
    virtual bool useAspera() const = 0;

    // --- The uploader -------------------------------------------------------
    // "<short version>.<build>.0" from the information file.
    virtual QString versionString() const = 0;
    // The user defaults, with the agent's domain as a suite.
    virtual Defaults& defaults() const = 0;
    // The information file and resources (QA settings, scripts).
    virtual const ApplicationBundle& bundle() const = 0;
    virtual const OXByteFormatter& byteFormatter() const = 0;

    // --- data.plist ---------------------------------------------------------
    // Every operation fails, and reads find nothing, before the caches folder
    // exists (dataPListPath() is empty then).
    virtual QString dataPListPath() const = 0;
    virtual ResumeFile resumeFile() const = 0;
    virtual std::optional<QVariantMap> getPListData() const = 0;
    virtual bool writePListObject(const QVariant& object, const QString& key) const = 0;
    virtual bool removePListObject(const QString& key) const = 0;

    // --- The upload history ---------------------------------------------------
    // The history file every file's upload ends in ("history.json" in the
    // uploader's state folder); empty when there is none to write.
    virtual QString historyPath() const { return {}; }

    // --- The uploader's own copies -------------------------------------------
    // Whether `path` lies inside the caches or the temporary folder, where
    // only the uploader puts files. A file anywhere else is the user's and is
    // never removed. An unset folder holds nothing.
    bool isOwnCopy(const QString& path) const;
    // Removes the file at `path` when it is an own copy; true when it did.
    // A failure is logged.
    bool removeOwnCopy(const QString& path) const;

    // --- Shared with the window -----------------------------------------------
    // The catalogue's store, for a record context of the user's own.
    virtual RecordStore& persistentStoreCoordinator() const = 0;
    // The in-process notifications ("forceUploadQuit") and the alerts.
    virtual NotificationCenter& localCenter() const = 0;
    virtual AlertPresenter& alertPresenter() const = 0;
    // A sheet or editor holds the main window; false gives it back.
    virtual void setIsWindowBusy(bool busy) = 0;
    // Brings the uploader to the front, over other applications.
    virtual void requestApplicationActivation() = 0;
    // Puts the quit rules to work after `milliseconds`, unless the uploader
    // is gone by then.
    virtual void terminateAfter(int milliseconds) = 0;

protected:
    ~UploadEnvironment() = default;
};
