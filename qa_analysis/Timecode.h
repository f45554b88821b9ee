#pragma once

#include <string>

// The drop-frame frame count (SMPTE, 29.97 frames per second) that the
// timecode fields of frame `frameNumber` (0 or more) are worked out from.
int convertToDrop(int frameNumber);

// "HH:MM:SS:FF", or "HH:MM:SS;FF" in drop-frame notation, of a frame number
// at `framesPerSecond` whole frames per second; hours wrap at 24.
std::string getTimeCode(int frameNumber, bool dropFrame, int framesPerSecond);
