#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

// What FFmpeg's probe says of a media file, for a person to read beside the
// verdicts: the container, the duration, the bit rate and each stream.
struct MediaFacts {
    struct Stream {
        int index = 0;
        // "video", "audio", "subtitle", "data" or "attachment".
        std::string kind;
        // Lines such as ("codec", "mpeg2video"), ("size", "1920 x 1080"),
        // in the order they are shown.
        std::vector<std::pair<std::string, std::string>> facts;
    };

    // False when FFmpeg cannot open the file at all.
    bool opened = false;
    std::string container;
    std::optional<double> durationSeconds;
    std::optional<long long> bitRate;
    // The container's own tags a person identifies a programme by: its
    // title, comment, creation time and timecode, where set.
    std::vector<std::pair<std::string, std::string>> metadata;
    std::vector<Stream> streams;

    // Whether the file holds sound or moving pictures: a stream of audio, or
    // of video that is neither a cover picture nor a lone still image.
    bool media = false;
    // Whether it holds moving pictures for the picture tests: a video stream
    // that is not a cover picture.
    bool pictures = false;
};

// Probes `path` with libavformat (the header and a short read of the
// streams); never throws.
MediaFacts probeMediaFacts(const std::string& path);

// A duration as a person reads it, to the hundredth: "1:02:03.04",
// "2:03.04", "0:03.04".
std::string durationText(double seconds);
