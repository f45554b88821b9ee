#pragma once

#include "QAListener.h"
#include "QATypes.h"

#include <string>

class KFWrap;
class Logger;
class Settings;

// The QA engine's entry point: one object per media file.
//
// The constructor opens the log (when a path is given), loads the settings
// and writes a header into the log; it does not open the media file. Call
// isValidFile() first and run the tests only when it returned true. Each test
// opens its own reader on the file, so tests are independent and may run in
// any order, but one QATester must not run two tests at once. No operation
// throws: a file a test cannot use gives the test's initial result.
class QATester {
public:
    QATester(const std::string& fileName, QAListener* listener, const std::string& settingsFile,
             const std::string& logFile);
    ~QATester();
    QATester(const QATester&) = delete;
    QATester& operator=(const QATester&) = delete;

    // True when the file has a planar YUV video stream the tests read and an
    // audio layout they support. Otherwise logs why and, except for a file
    // that cannot be opened, tells the listener (StreamSetupException or
    // PixelFormatException).
    bool isValidFile();

    // The layout of the reader's audio streams.
    static QA_StreamSetup getAudioStreamSetup(KFWrap* reader);

    // Texts of the enumerations, in new arrays the caller frees with release().
    static char* getStreamSetupText(QA_StreamSetup setup);
    static char* getFrameTypeText(QA_FrameType type);
    static char* getFieldTypeText(QA_FieldType type);
    // Deletes the array *text points to and nulls the pointer.
    static void release(char** text);

    const std::string& getFileName() const { return fileName; }
    QAListener* getListener() const { return listener; }
    Settings* getSettings() const { return settings; }
    Logger* getLogger() const { return logger; }
    int getSlateSeconds() const { return slateSeconds; }
    bool isVisual() const { return visual; }

private:
    void log(const std::string& text) const;

    bool visual = false;
    std::string fileName;
    QAListener* listener = nullptr;
    Settings* settings = nullptr;
    Logger* logger = nullptr;
    int slateSeconds = 0;
};
