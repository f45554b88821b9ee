#pragma once

#include "KFFrames.h"
#include "YUVHelper.h"

#include <opencv2/core.hpp>

#include <string>

// The plots the tests show when visualisation is on. Each is drawn into a
// fresh 8-bit 3-channel image (bytes in B, G, R order) by a draw function
// that can be checked on its pixels; the matching plot function draws and
// shows the image in a named window. Plots never influence a result.
class Visual {
public:
    // A black image width x 256; empty when width is 0.
    static cv::Mat createCleanImage(int width);
    // A black image of that size; empty when either is 0. Creation is tried
    // up to 5 times, with a 1,000 ms pause after a failure.
    static cv::Mat createCleanImage(int width, int height);

    // Adds r, g, b (wrapping at 256) to the pixels of column x from row 127
    // to row y inclusive; row 127 twice when y is 127.
    static void plotPoint(int x, int y, cv::Mat& image, int r, int g, int b);

    // One block's waveform in green on a count x 256 image.
    static cv::Mat drawSample(const KFAudioSample& block);
    // Both blocks' waveforms, A in green and B in red (yellow where they
    // meet), with their labels; empty when the counts differ or a block has
    // no data.
    static cv::Mat drawSamples(const KFAudioSample& a, const KFAudioSample& b);
    // The converted frame; empty when it is not valid or has no data.
    static cv::Mat drawImageData(const KFVideoFrameRGB& frame);
    // The colour-space scatter plots of a picture; empty at the first pixel
    // that cannot be read.
    static cv::Mat drawDiamondDisplay(YUVFrameArg frame);
    static cv::Mat drawCIE1931Display(YUVFrameArg frame);
    static cv::Mat drawLinearGamutDisplay(YUVFrameArg frame);
    // Plots one pixel's chromaticity into a CIE 1931 display.
    static void plotCIE1931DisplayPoint(cv::Mat& image, int y, int u, int v, int originX, int originY, int scale,
                                        int height, int width);
    // Level bars for three ranges and one level on a 105 x 266 image.
    static cv::Mat drawImageColourSpace(int lowR, int highR, int lowG, int highG, int lowB, int highB, int level);
    // The timecode test's card: a black 150 x 80 image with the drop-frame
    // text in green at (20, 20), the non-drop-frame text in red at (20, 40)
    // and the frame number in white at (20, 60).
    static cv::Mat drawTimecodes(const std::string& dropFrame, const std::string& nonDropFrame, int frameNumber);

    // Draw, then show in the named window (nothing shown for an empty plot).
    static void plotSample(const KFAudioSample& block, const std::string& window);
    static void plotSamples(const KFAudioSample& a, const KFAudioSample& b, const std::string& window);
    static void plotImageData(const KFVideoFrameRGB& frame, const std::string& window);
    static void plotDiamondDisplay(YUVFrameArg frame, const std::string& window);
    static void plotCIE1931Display(YUVFrameArg frame, const std::string& window);
    static void plotLinearGamutDisplay(YUVFrameArg frame, const std::string& window);
    static void plotImageColourSpace(int lowR, int highR, int lowG, int highG, int lowB, int highB, int level,
                                     const std::string& window);

    // Shows an image in a named highgui window. An empty image is not shown,
    // nor is anything without a window system (see displayAvailable).
    static void show(const std::string& window, const cv::Mat& image);
    // Whether a window system is there to show windows on, found out by
    // displayReachable once per process.
    static bool displayAvailable();
    // Whether the X server DISPLAY names opens, or the Wayland compositor
    // WAYLAND_DISPLAY names takes a connection, now.
    static bool displayReachable();
};
