#pragma once

#include <QString>

// What creating an asset needs from the running uploader: its working folders
// and the local-copy setting. The application state answers it; each value is
// read at the moment of use, so a changed user default takes effect at once.
class AssetEnvironment {
public:
    // The private temporary folder where local copies are made.
    virtual QString tempDirectory() const = 0;
    // The caches folder holding imported copies and data.plist.
    virtual QString cachesDirectory() const = 0;
    // The user default "TARNMakeLocalCopyOnImport".
    virtual bool makeLocalCopyOnImport() const = 0;

protected:
    ~AssetEnvironment() = default;
};
