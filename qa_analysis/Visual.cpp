#include "Visual.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Whether an X server takes a connection at `name`, as Qt's xcb plugin
// makes it: a stale DISPLAY in a remote shell names a server that is long
// gone, or one that refuses us.
bool x11DisplayOpens(const char* name)
{
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

// Whether the compositor's socket takes a connection: WAYLAND_DISPLAY names
// it in XDG_RUNTIME_DIR, or by its absolute path.
bool waylandSocketAccepts(const char* name)
{
    std::string path = name;
    if (path.front() != '/') {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Not blocking: a compositor whose queue of connections is full is
    // there all the same, and must not hold up the test that asked.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool accepted
        = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return accepted;
}

constexpr int WaveformHeight = 256;
// The row of a zero sample: waveforms are drawn from here to each value.
constexpr int WaveformZeroRow = 127;

constexpr int CreationAttempts = 5;
constexpr auto CreationRetryPause = std::chrono::milliseconds(1000);

const cv::Scalar Green(0, 255, 0);
const cv::Scalar Red(0, 0, 255);
const cv::Scalar Yellow(0, 255, 255);
const cv::Scalar White(255, 255, 255);
const cv::Scalar Grey100(100, 100, 100);
const cv::Scalar Grey50(50, 50, 50);
const cv::Scalar Grey200(200, 200, 200);

// The label font the plots have always used: Hershey simplex at 0.4,
// one pixel thick, anti-aliased.
void label(cv::Mat& image, const std::string& text, int x, int y, const cv::Scalar& colour)
{
    cv::putText(image, text, cv::Point(x, y), cv::FONT_HERSHEY_SIMPLEX, 0.4, colour, 1, cv::LINE_AA);
}

void line(cv::Mat& image, int x1, int y1, int x2, int y2, const cv::Scalar& colour)
{
    cv::line(image, cv::Point(x1, y1), cv::Point(x2, y2), colour);
}

bool inside(const cv::Mat& image, int column, int row)
{
    return column >= 0 && row >= 0 && column < image.cols && row < image.rows;
}

// Only ever called for pixels inside the image.
void setPixel(cv::Mat& image, int column, int row, int blue, int green, int red)
{
    cv::Vec3b& pixel = image.at<cv::Vec3b>(row, column);
    pixel[0] = static_cast<uint8_t>(blue);
    pixel[1] = static_cast<uint8_t>(green);
    pixel[2] = static_cast<uint8_t>(red);
}

// Unsigned 8-bit audio is read as the rest of the engine reads it: a byte of
// 128 or more stands for b - 255, so 128 is the most negative value, -127.
int intValue(uint8_t byte)
{
    return byte < 128 ? byte : byte - 255;
}

// The waveform row of one value, 0 for full scale up, 127 for silence.
int waveformRow(const KFAudioSample& block, int index)
{
    switch (block.sampleFormat) {
    case 0:
        return WaveformZeroRow - intValue(block.data[index]);
    case 1: {
        int16_t value;
        std::memcpy(&value, block.data + static_cast<ptrdiff_t>(index) * sizeof value, sizeof value);
        return WaveformZeroRow - static_cast<int8_t>(static_cast<int>(value / 32767.0 * 127));
    }
    case 2: {
        int32_t value;
        std::memcpy(&value, block.data + static_cast<ptrdiff_t>(index) * sizeof value, sizeof value);
        return WaveformZeroRow - static_cast<int>(value / 2147483647.0 * 127);
    }
    default:
        // A format the engine cannot read counts as silence, as it does in
        // the audio measurements.
        return WaveformZeroRow;
    }
}

bool hasData(const KFAudioSample& block)
{
    return block.data && block.count > 0;
}

// The diamond display scales each component to 0 ... 128 and colours a point
// with the scaled value brought back to 0 ... 255; both steps truncate in
// single precision.
int diamondScaled(int component)
{
    return static_cast<int>(static_cast<float>(component) / 255.0f * 128.0f);
}

int diamondColour(int scaled)
{
    return static_cast<int>(static_cast<float>(scaled) * 0.0078125f * 255.0f);
}

bool outsideByteRange(int component)
{
    return component < 0 || component > 255;
}

void drawDiamondFrame(cv::Mat& image)
{
    // The legal squares.
    for (int column : {64, 192, 320, 448})
        line(image, column, 65, column, 192, Grey100);
    for (int row : {64, 192}) {
        line(image, 64, row, 192, row, Grey100);
        line(image, 320, row, 448, row, Grey100);
    }
    // The margin squares around them.
    for (int column : {58, 198, 314, 454})
        line(image, column, 58, column, 198, Grey50);
    for (int row : {58, 198}) {
        line(image, 58, row, 198, row, Grey50);
        line(image, 314, row, 454, row, Grey50);
    }
}

constexpr int CIEOriginX = 53;
constexpr int CIEOriginY = 203;
constexpr int CIEScale = 150;
constexpr int CIEGridStep = 15;

// The chromaticity triangle x + y <= 1, with grid lines at every tenth.
void drawCIEGrid(cv::Mat& image)
{
    for (int offset = 0; offset <= CIEScale; offset += CIEGridStep) {
        const int reach = CIEScale - offset;
        line(image, CIEOriginX + offset, CIEOriginY, CIEOriginX + offset, CIEOriginY - reach, Grey100);
        line(image, CIEOriginX, CIEOriginY - offset, CIEOriginX + reach, CIEOriginY - offset, Grey100);
    }
    line(image, CIEOriginX + CIEScale, CIEOriginY, CIEOriginX, CIEOriginY - CIEScale, Grey100);
}

int clampedByte(float component)
{
    return static_cast<int>(std::clamp(component, 0.0f, 255.0f));
}

constexpr int GamutStripWidth = 157;
constexpr int GamutStripStarts[3] = {10, 177, 344};

// The scaled sample decides both the row and whether the sample lies outside
// the studio range (roughly 16 ... 234).
int gamutScaled(int sample)
{
    return static_cast<int>(static_cast<float>(sample) / 256.0f * 206.0f);
}

void drawGamutReferenceLines(cv::Mat& image)
{
    const int right = image.cols - 1;
    line(image, 0, 25, right, 25, Grey100);
    line(image, 0, 231, right, 231, Grey100);
    line(image, 0, 42, right, 42, Red);
    line(image, 0, 219, right, 219, Red);
    line(image, 0, 128, right, 128, Grey200);
}

} // namespace

cv::Mat Visual::createCleanImage(int width)
{
    return createCleanImage(width, WaveformHeight);
}

cv::Mat Visual::createCleanImage(int width, int height)
{
    if (width <= 0 || height <= 0)
        return cv::Mat();
    // Allocation fails now and then under memory pressure while several tests
    // run; a short wait usually lets it through.
    for (int attempt = 1; attempt <= CreationAttempts; ++attempt) {
        try {
            return cv::Mat(height, width, CV_8UC3, cv::Scalar::all(0));
        } catch (const cv::Exception&) {
            if (attempt < CreationAttempts)
                std::this_thread::sleep_for(CreationRetryPause);
        }
    }
    return cv::Mat();
}

void Visual::plotPoint(int x, int y, cv::Mat& image, int r, int g, int b)
{
    if (x < 0 || x >= image.cols)
        return;
    auto add = [&](int row) {
        if (row < 0 || row >= image.rows)
            return;
        cv::Vec3b& pixel = image.at<cv::Vec3b>(row, x);
        pixel[0] = static_cast<uint8_t>(pixel[0] + b);
        pixel[1] = static_cast<uint8_t>(pixel[1] + g);
        pixel[2] = static_cast<uint8_t>(pixel[2] + r);
    };
    // Two passes that both include the zero row, so a silent value lights it
    // twice; rows outside the image are left out.
    if (y <= WaveformZeroRow) {
        for (int row = WaveformZeroRow; row >= std::max(y, 0); --row)
            add(row);
    }
    if (y >= WaveformZeroRow) {
        for (int row = WaveformZeroRow; row <= std::min(y, image.rows - 1); ++row)
            add(row);
    }
}

cv::Mat Visual::drawSample(const KFAudioSample& block)
{
    if (!hasData(block))
        return cv::Mat();
    cv::Mat image = createCleanImage(block.count);
    if (image.empty())
        return image;
    for (int i = 0; i < block.count; ++i)
        plotPoint(i, waveformRow(block, i), image, 0, 255, 0);
    return image;
}

cv::Mat Visual::drawSamples(const KFAudioSample& a, const KFAudioSample& b)
{
    if (!hasData(a) || !hasData(b) || a.count != b.count)
        return cv::Mat();
    cv::Mat image = createCleanImage(a.count);
    if (image.empty())
        return image;
    // Green plus red adds up to yellow wherever the two channels agree.
    for (int i = 0; i < a.count; ++i) {
        plotPoint(i, waveformRow(a, i), image, 0, 255, 0);
        plotPoint(i, waveformRow(b, i), image, 255, 0, 0);
    }
    label(image, "Channel 1", 20, 20, Green);
    label(image, "Channel 2", 20, 40, Red);
    label(image, "Overlap", 20, 60, Yellow);
    return image;
}

cv::Mat Visual::drawImageData(const KFVideoFrameRGB& frame)
{
    if (!frame.valid || !frame.data)
        return cv::Mat();
    cv::Mat image = createCleanImage(frame.width, frame.height);
    if (image.empty())
        return image;
    // The converted frame's rows carry no padding; the image's may.
    const size_t rowBytes = static_cast<size_t>(frame.width) * 3;
    for (int row = 0; row < frame.height; ++row)
        std::memcpy(image.ptr(row), frame.data + static_cast<size_t>(row) * rowBytes, rowBytes);
    return image;
}

cv::Mat Visual::drawDiamondDisplay(YUVFrameArg frame)
{
    const KFVideoFrameYUV& picture = yuvFrameOf(frame);
    cv::Mat image = createCleanImage(512, 256);
    if (image.empty())
        return image;
    // The frame goes under the points so that no measured colour is hidden.
    drawDiamondFrame(image);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const YUVPixel pixel = YUVHelper::getYUVPixelFromFrame(frame, x, y);
            if (!pixel.valid)
                return cv::Mat();
            const RGBTriple rgb = YUVHelper::YUVtoRGB601(pixel);
            int red = diamondScaled(rgb.r);
            int green = diamondScaled(rgb.g);
            int blue = diamondScaled(rgb.b);
            // Far out-of-gamut colours are pinned to the edge of the display.
            // Green and blue are pinned from one step earlier than the old
            // limits (a row of 256, a column of 512) so that no point falls
            // just outside the image.
            if (192 - green > 255)
                green = 64;
            else if (192 - green < 0)
                green = 192;
            if (192 - red > 512)
                red = 320;
            else if (192 - red < 0)
                red = 192;
            int blueColumn = blue + 320;
            if (blueColumn > 511) {
                blue = 191;
                blueColumn = 511;
            }
            const int row = 192 - green;
            const int redColumn = 192 - red;

            if (inside(image, redColumn, row)) {
                if (outsideByteRange(rgb.r) || outsideByteRange(rgb.g))
                    setPixel(image, redColumn, row, 255, 255, 255);
                else
                    setPixel(image, redColumn, row, 0, diamondColour(green), diamondColour(red));
            }
            if (inside(image, blueColumn, row)) {
                if (outsideByteRange(rgb.b) || outsideByteRange(rgb.g))
                    setPixel(image, blueColumn, row, 255, 255, 255);
                else
                    setPixel(image, blueColumn, row, diamondColour(blue), diamondColour(green), 0);
            }
        }
    }
    label(image, "R", 38, 208, White);
    label(image, "G", 208, 48, White);
    label(image, "G", 294, 48, White);
    label(image, "B", 464, 208, White);
    return image;
}

cv::Mat Visual::drawCIE1931Display(YUVFrameArg frame)
{
    const KFVideoFrameYUV& picture = yuvFrameOf(frame);
    cv::Mat image = createCleanImage(256, 256);
    if (image.empty())
        return image;
    drawCIEGrid(image);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const YUVPixel pixel = YUVHelper::getYUVPixelFromFrame(frame, x, y);
            if (!pixel.valid)
                return cv::Mat();
            plotCIE1931DisplayPoint(image, pixel.y, pixel.u, pixel.v, CIEOriginX, CIEOriginY, CIEScale, 256, 256);
        }
    }
    return image;
}

void Visual::plotCIE1931DisplayPoint(cv::Mat& image, int y, int u, int v, int originX, int originY, int scale,
                                     int height, int width)
{
    // The display's own BT.601 constants, not YUVHelper's: the colour is
    // kept unrounded until it is drawn.
    const float luma = static_cast<float>(y - 16) * 1.1643835f;
    const float cb = static_cast<float>(u - 128);
    const float cr = static_cast<float>(v - 128);
    const float red = luma + 1.5960267f * cr;
    const float green = luma - 0.39176223f * cb - 0.81296754f * cr;
    const float blue = luma + 2.017232f * cb;

    const double r = red;
    const double g = green;
    const double b = blue;
    const double bigX = (172479921.0 * b - 10000.0 * (12239.0 * g - 35246.0 * r)) / 1437864921.0;
    const double bigY = (5000.0 * (10652.0 * g + 8485.0 * r) - 46979193.0 * b) / 479288307.0;
    const double sum = bigX + bigY + b;
    double chromaX = 0.0;
    double chromaY = 0.0;
    if (sum > 0.0) {
        chromaX = bigX / sum;
        chromaY = bigY / sum;
    }

    // Tested before the truncation: a nearly black sum can throw a point far
    // beyond what an int holds. Truncation toward zero keeps -0.5 in column 0.
    const double column = originX + scale * chromaX;
    const double row = originY - scale * chromaY;
    const int columns = std::min(width, image.cols);
    const int rows = std::min(height, image.rows);
    if (!(column > -1.0 && column < columns && row > -1.0 && row < rows))
        return;
    setPixel(image, static_cast<int>(column), static_cast<int>(row), clampedByte(blue), clampedByte(green),
             clampedByte(red));
}

cv::Mat Visual::drawLinearGamutDisplay(YUVFrameArg frame)
{
    const KFVideoFrameYUV& picture = yuvFrameOf(frame);
    cv::Mat image = createCleanImage(512, 256);
    if (image.empty())
        return image;
    drawGamutReferenceLines(image);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const YUVPixel pixel = YUVHelper::getYUVPixelFromFrame(frame, x, y);
            if (!pixel.valid)
                return cv::Mat();
            const int position = static_cast<int>(static_cast<double>(x) / picture.width * GamutStripWidth);
            const int samples[3] = {pixel.y, pixel.u, pixel.v};
            for (int strip = 0; strip < 3; ++strip) {
                const int scaled = gamutScaled(samples[strip]);
                const int column = GamutStripStarts[strip] + position;
                const int row = 231 - scaled;
                if (!inside(image, column, row))
                    continue;
                const int level = (scaled < 13 || scaled > 188) ? 255 : 100;
                setPixel(image, column, row, level, level, level);
            }
        }
    }
    return image;
}

cv::Mat Visual::drawImageColourSpace(int lowR, int highR, int lowG, int highG, int lowB, int highB, int level)
{
    cv::Mat image = createCleanImage(105, 266);
    if (image.empty())
        return image;
    image.setTo(cv::Scalar::all(12));
    constexpr int Base = 260;
    constexpr int BarWidth = 20;
    auto bar = [&](int column, int low, int high, const cv::Scalar& colour) {
        cv::rectangle(image, cv::Point(column, Base - low), cv::Point(column + BarWidth - 1, Base - high), colour,
                      cv::FILLED);
    };
    bar(5, lowR, highR, Red);
    bar(30, lowG, highG, Green);
    bar(55, lowB, highB, cv::Scalar(255, 0, 0));
    bar(80, 0, level, White);
    return image;
}

cv::Mat Visual::drawTimecodes(const std::string& dropFrame, const std::string& nonDropFrame, int frameNumber)
{
    cv::Mat image = createCleanImage(150, 80);
    if (image.empty())
        return image;
    label(image, dropFrame, 20, 20, Green);
    label(image, nonDropFrame, 20, 40, Red);
    label(image, std::to_string(frameNumber), 20, 60, White);
    return image;
}

void Visual::plotSample(const KFAudioSample& block, const std::string& window)
{
    show(window, drawSample(block));
}

void Visual::plotSamples(const KFAudioSample& a, const KFAudioSample& b, const std::string& window)
{
    show(window, drawSamples(a, b));
}

void Visual::plotImageData(const KFVideoFrameRGB& frame, const std::string& window)
{
    show(window, drawImageData(frame));
}

void Visual::plotDiamondDisplay(YUVFrameArg frame, const std::string& window)
{
    show(window, drawDiamondDisplay(frame));
}

void Visual::plotCIE1931Display(YUVFrameArg frame, const std::string& window)
{
    show(window, drawCIE1931Display(frame));
}

void Visual::plotLinearGamutDisplay(YUVFrameArg frame, const std::string& window)
{
    show(window, drawLinearGamutDisplay(frame));
}

void Visual::plotImageColourSpace(int lowR, int highR, int lowG, int highG, int lowB, int highB, int level,
                                  const std::string& window)
{
    show(window, drawImageColourSpace(lowR, highR, lowG, highG, lowB, highB, level));
}

void Visual::show(const std::string& window, const cv::Mat& image)
{
    if (image.empty() || !displayAvailable())
        return;
    // A plot never decides a result, so a window system that refuses the
    // window must not end the test that asked for it.
    try {
        cv::imshow(window, image);
    } catch (const cv::Exception&) {
    }
}

bool Visual::displayAvailable()
{
    // Qt aborts the whole process when it cannot open the display it is
    // told of, so the display is tried before the first window; once, for
    // an X server can take a while to answer.
    static const bool available = displayReachable();
    return available;
}

bool Visual::displayReachable()
{
    const char* x11 = std::getenv("DISPLAY");
    if (x11 && *x11 && x11DisplayOpens(x11))
        return true;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland && waylandSocketAccepts(wayland);
}
