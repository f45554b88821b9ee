#include "Timecode.h"

#include <cstdio>

namespace {

constexpr int framesPerTenMinutes = 17982;
constexpr int framesPerDroppedMinute = 1798;

} // namespace

int convertToDrop(int frameNumber)
{
    const int tenMinuteBlocks = frameNumber / framesPerTenMinutes;
    const int intoBlock = frameNumber % framesPerTenMinutes;
    // Two frame numbers are skipped at the start of every minute except each
    // tenth; the division truncates toward zero so the first two frames of a
    // block (intoBlock 0 and 1) skip nothing.
    return frameNumber + 18 * tenMinuteBlocks + 2 * ((intoBlock - 2) / framesPerDroppedMinute);
}

std::string getTimeCode(int frameNumber, bool dropFrame, int framesPerSecond)
{
    if (framesPerSecond <= 0) {
        return {};
    }
    const int n = dropFrame ? convertToDrop(frameNumber) : frameNumber;
    // The divisions stay in single precision, as the timecode has always been
    // worked out: beyond 2^24 frames the frame number itself rounds, and the
    // seconds and minutes with it, while the frames field does not.
    const float frames = static_cast<float>(n);
    const float rate = static_cast<float>(framesPerSecond);
    const int ff = n % framesPerSecond;
    const int ss = static_cast<int>(frames / rate) % 60;
    const int mm = static_cast<int>(frames / (rate * 60.0f)) % 60;
    const int hh = static_cast<int>(frames / (rate * 3600.0f)) % 24;
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", hh, mm, ss, dropFrame ? ';' : ':', ff);
    return text;
}
