#pragma once

#include "KFAudioStream.h"
#include "KFFrames.h"
#include "KFVideoStream.h"
#include "QATypes.h"

#include <boost/thread/thread.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVIOContext;

// The media reader every QA test opens on its file: the container, a decoder
// for the first video stream and for every audio stream, and a buffering
// thread that demultiplexes packets into the streams' queues.
class KFWrap {
public:
    enum BufferingState { Stopped = 0, Running = 1, Paused = 2 };

    // Opens the container; an empty name opens nothing. A file that cannot be
    // opened leaves pFormatCtx null and the reader without streams. With
    // `memory` the container is read from those bytes and the name only
    // names them.
    explicit KFWrap(const std::string& fileName, const QAMediaBytes* memory = nullptr);
    // Stops the buffering thread (waiting up to 2,000 ms for it), then closes
    // the streams and the container.
    ~KFWrap();
    KFWrap(const KFWrap&) = delete;
    KFWrap& operator=(const KFWrap&) = delete;

    // The container; null when the file could not be opened.
    AVFormatContext* pFormatCtx = nullptr;

    KFVideoStream* getVideoStream() const { return videoStream; }
    int getNumberOfAudioStreams() const { return static_cast<int>(audioStreams.size()); }
    // Null past the last audio stream.
    KFAudioStream* getAudioStream(uint16_t index) const;

    // True destroys the video stream at once; call it before buffering.
    void discardVideo(bool discard);
    // True makes the buffering thread drop audio packets.
    void discardAudio(bool discard);
    // Makes the buffering thread drop the packets of the audio streams from
    // `count` on: a queue nobody reads would otherwise fill up and stop the
    // reading for the streams that are read. Call it before buffering.
    void readFirstAudioStreams(int count);
    // Makes the buffering thread drop the packets of audio stream `index`
    // from now on, and those it queued: nobody reads them any more.
    void stopReadingAudioStream(int index);

    // Starts buffering and waits until a queue holds data or the input has
    // ended (at most 500 ms), or resumes buffering.
    void startBuffering();
    void pauseBuffering();
    // Stops buffering and waits for the thread to end.
    void stopBuffering();
    int getBufferingState() const { return state; }

    // Releases a block's data when it has any.
    static void freeSample(KFAudioSample sample);

    // The buffering thread's body.
    void getMoreData();

    const std::string& getFileName() const { return fileName; }

private:
    struct MemoryInput;

    void openMemoryInput(const QAMediaBytes& memory);
    void queuePacket(PacketQueue* queue, AVPacket* packet);
    void markEndOfStreams();
    void joinBufferingThread();
    // Tells startBuffering() that there is something to read, or nothing more.
    void signalFirstData();

    std::string fileName;
    std::vector<KFAudioStream*> audioStreams;
    KFVideoStream* videoStream = nullptr;
    std::atomic<int> state{Stopped};
    std::atomic<bool> dropVideo{false};
    std::atomic<bool> dropAudio{false};
    std::atomic<int> audioStreamsRead{-1};
    // One flag for each audio stream, set by stopReadingAudioStream().
    std::unique_ptr<std::atomic<bool>[]> audioStreamDropped;
    std::unique_ptr<MemoryInput> memoryInput;
    AVIOContext* memoryContext = nullptr;
    std::mutex firstDataMutex;
    std::condition_variable firstDataArrived;
    bool firstData = false;
    // Set while the reader is being destroyed, so that a read blocked in the
    // demuxer gives up.
    std::atomic<bool> closing{false};
    boost::thread bufferingThread;
};
