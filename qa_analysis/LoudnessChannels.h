#pragma once

#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
}

// ITU-R BS.1770's channel slots: left, right, centre, low-frequency effects,
// left surround, right surround.
enum LoudnessSlot : int {
    NoLoudnessSlot = -1,
    LeftSlot = 0,
    RightSlot = 1,
    CentreSlot = 2,
    LowFrequencySlot = 3,
    LeftSurroundSlot = 4,
    RightSurroundSlot = 5,
};

// The slot of each of `channels` interleaved channels, from the stream's
// layout when it names them and has that many, else by the usual orders of
// two, five (L R C Ls Rs) and six (L R C LFE Ls Rs) channels; any other
// count measures its first two as left and right. A channel of no slot
// (a third surround pair, a top channel) gets NoLoudnessSlot.
std::vector<int> loudnessSlots(const AVChannelLayout& layout, int channels);
