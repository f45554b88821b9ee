#include "LoudnessChannels.h"

namespace {

int slotOf(AVChannel channel)
{
    switch (channel) {
    case AV_CHAN_FRONT_LEFT:
        return LeftSlot;
    case AV_CHAN_FRONT_RIGHT:
        return RightSlot;
    case AV_CHAN_FRONT_CENTER:
        return CentreSlot;
    case AV_CHAN_LOW_FREQUENCY:
        return LowFrequencySlot;
    // 5.1 and 5.0 name their surrounds side or back as the coder had it.
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_BACK_LEFT:
        return LeftSurroundSlot;
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_BACK_RIGHT:
        return RightSurroundSlot;
    default:
        return NoLoudnessSlot;
    }
}

} // namespace

std::vector<int> loudnessSlots(const AVChannelLayout& layout, int channels)
{
    if (channels <= 0)
        return {};
    if (channels == 1)
        return {LeftSlot};
    std::vector<int> slots(static_cast<size_t>(channels), NoLoudnessSlot);
    if (channels == 2) {
        slots = {LeftSlot, RightSlot};
        return slots;
    }
    if (layout.nb_channels == channels && layout.order != AV_CHANNEL_ORDER_UNSPEC) {
        // A slot is taken once: a layout with two channels that both read as
        // a surround keeps the first.
        bool taken[6] = {};
        bool named = false;
        for (int c = 0; c < channels; ++c) {
            const int slot = slotOf(av_channel_layout_channel_from_index(&layout, static_cast<unsigned>(c)));
            if (slot != NoLoudnessSlot && !taken[slot]) {
                slots[static_cast<size_t>(c)] = slot;
                taken[slot] = true;
                named = true;
            }
        }
        if (named)
            return slots;
    }
    if (channels == 5)
        return {LeftSlot, RightSlot, CentreSlot, LeftSurroundSlot, RightSurroundSlot};
    if (channels == 6)
        return {LeftSlot, RightSlot, CentreSlot, LowFrequencySlot, LeftSurroundSlot, RightSurroundSlot};
    slots[0] = LeftSlot;
    slots[1] = RightSlot;
    return slots;
}
