#pragma once

#include <QString>

#include <memory>

struct AVFormatContext;

// An open media file: the demuxed streams of one file, ready to be played or
// inspected. Opened with MediaHandle::open, closed when destroyed.
class MediaHandle {
public:
    ~MediaHandle();
    MediaHandle(const MediaHandle&) = delete;
    MediaHandle& operator=(const MediaHandle&) = delete;

    // The opened file, or nothing when it is not media the demuxer knows.
    static std::unique_ptr<MediaHandle> open(const QString& path);

    const QString& path() const { return filePath; }
    double durationSeconds() const;
    int soundTrackCount() const;
    bool hasPictures() const;

    // The demuxer's context, for the media code of the core library.
    AVFormatContext* formatContext() const { return context; }

private:
    MediaHandle(const QString& path, AVFormatContext* context);

    QString filePath;
    AVFormatContext* context;
};
