#include "LoudnessChannels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

AVChannelLayout layoutOf(const char* name)
{
    AVChannelLayout layout{};
    if (name)
        av_channel_layout_from_string(&layout, name);
    return layout;
}

} // namespace

TEST(LoudnessChannels, PutsEachChannelInItsBS1770Slot)
{
    const int None = NoLoudnessSlot;
    const struct {
        const char* layout; // null: a layout that names no channel
        int channels;
        std::vector<int> slots;
    } cases[] = {
        {"mono", 1, {0}},
        {"stereo", 2, {0, 1}},
        {"5.1", 6, {0, 1, 2, 3, 4, 5}},
        {"5.1(side)", 6, {0, 1, 2, 3, 4, 5}},
        {"5.0", 5, {0, 1, 2, 4, 5}},
        {"5.0(side)", 5, {0, 1, 2, 4, 5}},
        // A 7.1 layout's second surround pair has no slot.
        {"7.1", 8, {0, 1, 2, 3, 4, 5, None, None}},
        // Untagged: the usual orders by count, else the first two.
        {nullptr, 6, {0, 1, 2, 3, 4, 5}},
        {nullptr, 5, {0, 1, 2, 4, 5}},
        {nullptr, 4, {0, 1, None, None}},
        // A layout of another count than the block's is not the block's.
        {"stereo", 6, {0, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.layout ? c.layout : "untagged") << ", " << c.channels << " channels");
        AVChannelLayout layout = layoutOf(c.layout);
        EXPECT_EQ(loudnessSlots(layout, c.channels), c.slots);
        av_channel_layout_uninit(&layout);
    }
    EXPECT_TRUE(loudnessSlots(layoutOf(nullptr), 0).empty());
}
