#include "qatester/Plots.h"

#include "qatester/SafeWrite.h"

#include <opencv2/imgproc.hpp>
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Colours, as OpenCV orders them: blue, green, red.
const cv::Scalar Paper(255, 255, 255);
const cv::Scalar Ink(40, 40, 40);
const cv::Scalar GridColour(228, 228, 228);
const cv::Scalar FrameColour(110, 110, 110);
const cv::Scalar ShortTermColour(160, 80, 20);
const cv::Scalar MomentaryColour(70, 160, 245);
const cv::Scalar BandColour(205, 238, 205);
const cv::Scalar TargetColour(50, 140, 50);
const cv::Scalar MaxYColour(40, 40, 200);
const cv::Scalar MinYColour(190, 100, 30);
const cv::Scalar LumaRangeColour(238, 232, 230);
const cv::Scalar ReferenceColour(130, 130, 130);
const cv::Scalar GamutColour(150, 40, 150);
const cv::Scalar GamutFillColour(235, 210, 235);

constexpr int Font = cv::FONT_HERSHEY_SIMPLEX;
constexpr double TickScale = 0.45;
constexpr double LabelScale = 0.5;
constexpr double TitleScale = 0.72;
// Sub-pixel bits of the coordinates handed to the drawing calls.
constexpr int Shift = 4;
// Coordinates go to OpenCV as integers in sixteenths of a pixel: 10.5 becomes 168.
constexpr double Subpixel = 1 << Shift;

// Loudness below the absolute gating threshold is drawn as a gap.
constexpr double QuietestDrawn = -70.0;

// The two ends of an axis. Chart divides by their difference, so they must not be equal.
struct Range {
    double low;
    double high;
};

// Text as the plots' font draws it: printable ASCII, at most `longest`
// characters, the end kept.
std::string drawable(const std::string& text, size_t longest)
{
    std::string out;
    // Judged byte by byte, so a two-byte UTF-8 letter becomes two question marks.
    for (const char c : text)
        out += c >= 0x20 && c < 0x7f ? c : '?';
    // With a limit of 60, a name of 70 characters becomes the dots and its last 57. `longest` must
    // be at least 3, as the subtraction is unsigned.
    if (out.size() > longest)
        out = "..." + out.substr(out.size() - (longest - 3));
    return out;
}

// The height runs from the baseline up; the depth of descenders is dropped, so callers leave room
// for them.
cv::Size textSize(const std::string& text, double scale, int thickness = 1)
{
    int baseline = 0;
    return cv::getTextSize(text, Font, scale, thickness, &baseline);
}

// `origin` is the left end of the baseline, not a top corner, so words placed below a point need
// their height added.
void text(cv::Mat& image, const std::string& words, cv::Point origin, double scale, const cv::Scalar& colour,
          int thickness = 1)
{
    cv::putText(image, words, origin, Font, scale, colour, thickness, cv::LINE_AA);
}

// Text turned a quarter anticlockwise, centred on `centre`.
void upright(cv::Mat& image, const std::string& words, cv::Point centre, double scale)
{
    const cv::Size size = textSize(words, scale);
    // putText draws level words only, so they go on a strip of their own that is then turned. Of
    // the 8 spare rows, 3 lie above the letters and 5 below the baseline, for descenders.
    cv::Mat strip(size.height + 8, size.width + 4, image.type(), Paper);
    text(strip, words, {2, size.height + 3}, scale, Ink);
    cv::Mat turned;
    cv::rotate(strip, turned, cv::ROTATE_90_COUNTERCLOCKWISE);
    const cv::Rect place(centre.x - turned.cols / 2, centre.y - turned.rows / 2, turned.cols, turned.rows);
    // A strip that would stick out of the image is left out whole, because taking a region beyond
    // a Mat's edge raises an error.
    if ((place & cv::Rect(0, 0, image.cols, image.rows)) == place)
        turned.copyTo(image(place));
}

// A tick step of 1, 2 or 5 times a power of ten, about `count` to the range.
double tickStep(Range range, int count)
{
    // A range of 37 with a count of 8 gives raw 4.625 and power 1, hence a step of 5. The lower
    // limit keeps the logarithm finite for an empty range.
    const double raw = std::max((range.high - range.low) / count, 1e-9);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double factor : {1.0, 2.0, 5.0}) {
        if (raw <= factor * power)
            return factor * power;
    }
    // Reached when raw is over 5 times the power: 7 gives a step of 10.
    return 10.0 * power;
}

std::string tickText(double value, double step)
{
    // Just enough decimals to tell neighbouring ticks apart: a step of 0.5 needs 1, a step of 0.02
    // needs 2. The 1e-9 stops rounding error in the logarithm from adding a digit at steps such as
    // 0.01.
    const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    char words[32];
    // No "-0".
    std::snprintf(words, sizeof words, "%.*f", decimals, std::fabs(value) < step / 2 ? 0.0 : value);
    return words;
}

// Moves both ends outwards to multiples of the step: 13.2 to 21 with step 5 becomes 10 to 25. An
// end already on a multiple stays there, since the 1e-9 absorbs rounding error in the division.
Range widened(Range range, double step)
{
    return {std::floor(range.low / step + 1e-9) * step, std::ceil(range.high / step - 1e-9) * step};
}

// One chart: an area of the image and the scales of its two axes.
class Chart {
public:
    Chart(cv::Mat& image, cv::Rect area, Range x, Range y)
        : image(image)
        , area(area)
        , x(x)
        , y(y)
    {
    }

    double column(double value) const { return area.x + (value - x.low) / (x.high - x.low) * area.width; }
    // Rows grow downwards, so the scale is flipped. In an area 340 high that starts at row 92,
    // with a range of 0 to 255, the value 0 lands on row 432 and 255 on row 92.
    double row(double value) const { return area.y + area.height - (value - y.low) / (y.high - y.low) * area.height; }
    // The result is in sub-pixel units, so it suits only drawing calls that are also given Shift.
    cv::Point at(double xValue, double yValue) const
    {
        return {static_cast<int>(std::lround(column(xValue) * Subpixel)),
                static_cast<int>(std::lround(row(yValue) * Subpixel))};
    }

    // Grid lines and numbers at every step; the x numbers only when
    // `xNumbers`, for a chart above another.
    void grid(double xStep, double yStep, bool xNumbers, double xUnit = 1.0)
    {
        // Starts at the first multiple of the step inside the range. The small tolerances keep a
        // tick at either end that rounding error would drop.
        for (double value = std::ceil(x.low / xStep - 1e-9) * xStep; value <= x.high + xStep * 1e-6; value += xStep) {
            const int c = static_cast<int>(std::lround(column(value)));
            cv::line(image, {c, area.y}, {c, area.y + area.height}, GridColour, 1);
            cv::line(image, {c, area.y + area.height}, {c, area.y + area.height + 5}, FrameColour, 1);
            if (xNumbers) {
                // Only the number is converted, not the position: with an xUnit of 60, the tick at
                // 120 seconds reads 2.
                const std::string words = tickText(value / xUnit, xStep / xUnit);
                const cv::Size size = textSize(words, TickScale);
                text(image, words, {c - size.width / 2, area.y + area.height + 10 + size.height}, TickScale, Ink);
            }
        }
        for (double value = std::ceil(y.low / yStep - 1e-9) * yStep; value <= y.high + yStep * 1e-6; value += yStep)
            yTick(value, tickText(value, yStep));
    }

    // Also serves alone, for a value that is no multiple of the grid's step. The number is
    // right-aligned, ending 9 pixels left of the area.
    void yTick(double value, const std::string& words)
    {
        const int r = static_cast<int>(std::lround(row(value)));
        cv::line(image, {area.x, r}, {area.x + area.width, r}, GridColour, 1);
        cv::line(image, {area.x - 5, r}, {area.x, r}, FrameColour, 1);
        const cv::Size size = textSize(words, TickScale);
        text(image, words, {area.x - 9 - size.width, r + size.height / 2}, TickScale, Ink);
    }

    void frame() { cv::rectangle(image, area, FrameColour, 1); }

    void xTitle(const std::string& words)
    {
        const cv::Size size = textSize(words, LabelScale);
        text(image, words, {area.x + (area.width - size.width) / 2, area.y + area.height + 48}, LabelScale, Ink);
    }

    void yTitle(const std::string& words)
    {
        upright(image, words, {area.x - 62, area.y + area.height / 2}, LabelScale);
    }

    // A shaded band across the chart between two values of y.
    void band(double from, double to, const cv::Scalar& colour)
    {
        // Larger values lie higher up, so `to` gives the top. Clamping trims a band that is partly
        // off the axis; one wholly off it is left without height and is not drawn.
        const int top = std::clamp(static_cast<int>(std::lround(row(to))), area.y, area.y + area.height);
        const int bottom = std::clamp(static_cast<int>(std::lround(row(from))), area.y, area.y + area.height);
        if (bottom > top)
            cv::rectangle(image, cv::Rect(area.x, top, area.width, bottom - top), colour, cv::FILLED);
    }

    // The row is not clamped, so `value` must lie on the y axis.
    void dashed(double value, const cv::Scalar& colour)
    {
        const int r = static_cast<int>(std::lround(row(value)));
        for (int c = area.x; c < area.x + area.width; c += 12)
            cv::line(image, {c, r}, {std::min(c + 7, area.x + area.width), r}, colour, 1, cv::LINE_AA);
    }

    // A curve through the points, broken where y is not a number or under
    // the chart.
    void curve(const std::vector<cv::Point2d>& points, const cv::Scalar& colour, int thickness)
    {
        // One empty run to begin with, so that back() is valid at the first point.
        std::vector<std::vector<cv::Point>> runs(1);
        for (const cv::Point2d& point : points) {
            if (std::isnan(point.y) || point.y < y.low) {
                // A new run is opened only after one with points, so a long gap leaves a single
                // empty run, which draws nothing.
                if (!runs.back().empty())
                    runs.emplace_back();
                continue;
            }
            // A value over the top follows the top edge instead of breaking the curve.
            runs.back().push_back(at(point.x, std::min(point.y, y.high)));
        }
        for (const std::vector<cv::Point>& run : runs) {
            // A lone point has no segment to draw, so it becomes a dot. Its radius is in sub-pixel
            // units too: thickness 2 gives 32, which is 2 pixels.
            if (run.size() == 1)
                cv::circle(image, run.front(), thickness * static_cast<int>(Subpixel), colour, cv::FILLED, cv::LINE_AA,
                           Shift);
            else if (run.size() > 1)
                cv::polylines(image, run, false, colour, thickness, cv::LINE_AA, Shift);
        }
    }

    // Unlike curve() and fill(), this neither clamps nor looks for NaN, so the points must lie
    // within both axes.
    void dots(const std::vector<cv::Point2d>& points, const cv::Scalar& colour)
    {
        for (const cv::Point2d& point : points)
            cv::circle(image, at(point.x, point.y), 3 * static_cast<int>(Subpixel), colour, cv::FILLED, cv::LINE_AA,
                       Shift);
    }

    // The area between two curves of the same x values.
    void fill(const std::vector<cv::Point2d>& lower, const std::vector<cv::Point2d>& upper, const cv::Scalar& colour)
    {
        // Along the upper curve, then back along the lower one, which makes a single closed
        // outline.
        std::vector<cv::Point> outline;
        for (const cv::Point2d& point : upper)
            outline.push_back(at(point.x, std::clamp(point.y, y.low, y.high)));
        for (auto point = lower.rbegin(); point != lower.rend(); ++point)
            outline.push_back(at(point->x, std::clamp(point->y, y.low, y.high)));
        // A single picture yields two points, which enclose no area.
        if (outline.size() > 2)
            cv::fillPoly(image, std::vector<std::vector<cv::Point>>{outline}, colour, cv::LINE_AA, Shift);
    }

private:
    // Not owned: the chart paints straight into it, so the image must outlive the chart.
    cv::Mat& image;
    cv::Rect area;
    Range x;
    Range y;
};

// A row of legend entries from `origin`: a line, a dashed line or a
// swatch, each with its words.
class Legend {
public:
    Legend(cv::Mat& image, cv::Point origin)
        : image(image)
        , place(origin)
    {
    }

    void line(const std::string& words, const cv::Scalar& colour, int thickness)
    {
        cv::line(image, {place.x, place.y - 5}, {place.x + 26, place.y - 5}, colour, thickness, cv::LINE_AA);
        label(words, 34);
    }

    void dashed(const std::string& words, const cv::Scalar& colour)
    {
        for (int c = place.x; c < place.x + 26; c += 10)
            cv::line(image, {c, place.y - 5}, {c + 6, place.y - 5}, colour, 1, cv::LINE_AA);
        label(words, 34);
    }

    void swatch(const std::string& words, const cv::Scalar& colour, const cv::Scalar& edge)
    {
        cv::rectangle(image, cv::Rect(place.x, place.y - 11, 26, 12), colour, cv::FILLED);
        cv::rectangle(image, cv::Rect(place.x, place.y - 11, 26, 12), edge, 1);
        label(words, 34);
    }

private:
    void label(const std::string& words, int indent)
    {
        text(image, words, {place.x + indent, place.y}, LabelScale, Ink);
        // Moves on past the sample, the words and a gap of 28 pixels. There is no wrapping, so the
        // entries together must fit the image's width.
        place.x += indent + textSize(words, LabelScale).width + 28;
    }

    cv::Mat& image;
    // The left end of the next entry's baseline; entries appear in the order of the calls.
    cv::Point place;
};

void title(cv::Mat& image, const std::string& words)
{
    text(image, words, {24, 34}, TitleScale, Ink, 2);
}

// A value that is not finite is written as "-inf", the form silence takes.
std::string loudnessText(double value, const char* unit)
{
    char words[48];
    if (std::isfinite(value))
        std::snprintf(words, sizeof words, "%.1f %s", value, unit);
    else
        std::snprintf(words, sizeof words, "-inf %s", unit);
    return words;
}

// %g drops trailing zeros, so -23.0 reads "-23" while 0.5 stays "0.5".
std::string figureText(double value)
{
    char words[32];
    std::snprintf(words, sizeof words, "%g", value);
    return words;
}

// False for minus infinity and NaN too. The axis range, the gaps in the curves and writePlots'
// test for silence all use it, so they agree on what is visible.
bool drawn(double loudness)
{
    return std::isfinite(loudness) && loudness >= QuietestDrawn;
}

// Short-term and momentary loudness over the programme, over the band of
// `profile`'s target and tolerance.
cv::Mat loudnessPlot(const LoudnessReading& reading, const LoudnessProfile& profile, const std::string& name)
{
    cv::Mat image(640, 1280, CV_8UC3, Paper);
    // The margins hold the y numbers and title at the left, the title and legend above, and the x
    // numbers and title below.
    const cv::Rect area(100, 92, image.cols - 100 - 36, image.rows - 92 - 78);

    // Minutes for programmes of more than three.
    const double end = std::max(reading.seconds, reading.points.back().seconds);
    const double unit = end > 180.0 ? 60.0 : 1.0;
    // At least a millisecond wide, which keeps column() from dividing by zero.
    const Range x{0.0, std::max(end, 1e-3)};
    // Starting from the target band keeps it in view however far the programme lies from it.
    Range y{profile.target - profile.tolerance, profile.target + profile.tolerance};
    for (const LoudnessPoint& point : reading.points) {
        for (const double value : {point.momentary, point.shortTerm}) {
            if (drawn(value)) {
                y.low = std::min(y.low, value);
                y.high = std::max(y.high, value);
            }
        }
    }
    y = {std::max(y.low - 2.0, QuietestDrawn), y.high + 2.0};
    const double yStep = tickStep(y, 8);
    y = widened(y, yStep);
    // Widening can pass the limit again: with a step of 20, a low end of -70 would become -80.
    y.low = std::max(y.low, QuietestDrawn);

    Chart chart(image, area, x, y);
    // Band and grid come first, so that the curves lie on top of them.
    chart.band(profile.target - profile.tolerance, profile.target + profile.tolerance, BandColour);
    // The step is chosen in the unit shown, then turned back into seconds: 10 minutes with a count
    // of 12 gives 1 minute, passed on as 60.
    chart.grid(tickStep({x.low / unit, x.high / unit}, 12) * unit, yStep, true, unit);
    chart.dashed(profile.target, TargetColour);
    std::vector<cv::Point2d> momentary, shortTerm;
    for (const LoudnessPoint& point : reading.points) {
        // NaN makes curve() break off, so that two loud passages are not joined across a quiet
        // one.
        momentary.emplace_back(point.seconds, drawn(point.momentary) ? point.momentary : NAN);
        shortTerm.emplace_back(point.seconds, drawn(point.shortTerm) ? point.shortTerm : NAN);
    }
    // The thin momentary curve goes first and the thicker short-term one over it.
    chart.curve(momentary, MomentaryColour, 1);
    chart.curve(shortTerm, ShortTermColour, 2);
    chart.frame();
    chart.xTitle(unit > 1.0 ? "Time (min)" : "Time (s)");
    chart.yTitle("Loudness (LUFS)");

    title(image, "Loudness of " + drawable(name, 60));
    const LoudnessFigures& figures = reading.figures;
    const std::string summary = "integrated " + loudnessText(figures.integrated, "LUFS") + ", range "
        + loudnessText(figures.range, "LU") + ", true peak " + loudnessText(figures.truePeak, "dBTP");
    // Shares the title's baseline and ends at the chart's right edge.
    text(image, summary, {image.cols - 36 - textSize(summary, LabelScale).width, 34}, LabelScale, Ink);
    Legend legend(image, {area.x, 68});
    legend.line("Short-term (3 s)", ShortTermColour, 2);
    legend.line("Momentary (400 ms)", MomentaryColour, 1);
    legend.swatch(profile.title + " target " + figureText(profile.target) + " " + profile.unit + " +/- "
                      + figureText(profile.tolerance) + " LU",
                  BandColour, TargetColour);
    return image;
}

// Per checked picture: the luma range above, the share of out-of-gamut
// pixels below.
cv::Mat picturePlot(const std::vector<PictureFigures>& pictures, const std::string& name)
{
    cv::Mat image(760, 1280, CV_8UC3, Paper);
    const int left = 100, right = 36;
    const cv::Rect lumaArea(left, 92, image.cols - left - right, 340);
    const cv::Rect gamutArea(left, 470, image.cols - left - right, 212);

    // Needs at least one picture, which writePlots makes sure of.
    Range x{pictures.front().seconds, pictures.front().seconds};
    double highestShare = 0.0;
    for (const PictureFigures& picture : pictures) {
        x.low = std::min(x.low, picture.seconds);
        x.high = std::max(x.high, picture.seconds);
        highestShare = std::max(highestShare, picture.outOfGamut * 100.0);
    }
    // One picture, or several with the same time, would leave the axis without width; it gets a
    // second around that time, so 4.0 becomes 3.5 to 4.5.
    if (x.high - x.low < 1e-6)
        x = {x.low - 0.5, x.high + 0.5};
    const double xStep = tickStep(x, 12);

    std::vector<cv::Point2d> lowest, highest, shares, baseline;
    for (const PictureFigures& picture : pictures) {
        lowest.emplace_back(picture.seconds, picture.minY);
        highest.emplace_back(picture.seconds, picture.maxY);
        shares.emplace_back(picture.seconds, picture.outOfGamut * 100.0);
        // A zero line with the same times, as the lower edge for the fill under the shares.
        baseline.emplace_back(picture.seconds, 0.0);
    }
    // Dots show each picture where there are few enough to tell apart.
    const bool few = pictures.size() <= 150;

    Chart luma(image, lumaArea, x, {0.0, 255.0});
    // The x numbers are left to the chart below, which has the same x axis. Multiples of 32 end at
    // 224, so 255 gets a tick of its own.
    luma.grid(xStep, 32.0, false);
    luma.yTick(255.0, "255");
    // Filled before the reference lines and curves, which it would otherwise cover.
    luma.fill(lowest, highest, LumaRangeColour);
    luma.dashed(16.0, ReferenceColour);
    luma.dashed(235.0, ReferenceColour);
    luma.curve(highest, MaxYColour, 2);
    luma.curve(lowest, MinYColour, 2);
    if (few) {
        luma.dots(highest, MaxYColour);
        luma.dots(lowest, MinYColour);
    }
    luma.frame();
    luma.yTitle("Luma Y (8-bit)");

    // Leaves 15% of headroom, within 1 to 100 percent. A highest share of 40 gives 46, which the
    // step of 20 then widens to 60; a share of 0 still gets an axis up to 1.
    Range share{0.0, std::clamp(highestShare * 1.15, 1.0, 100.0)};
    const double shareStep = tickStep(share, 4);
    share = widened(share, shareStep);
    Chart gamut(image, gamutArea, x, share);
    gamut.grid(xStep, shareStep, true);
    gamut.fill(baseline, shares, GamutFillColour);
    gamut.curve(shares, GamutColour, 2);
    if (few)
        gamut.dots(shares, GamutColour);
    gamut.frame();
    gamut.xTitle("Picture time (s)");
    gamut.yTitle("Out of gamut (%)");

    title(image,
          "Picture levels of " + drawable(name, 60) + " (" + std::to_string(pictures.size())
              + (pictures.size() == 1 ? " checked picture)" : " checked pictures)"));
    Legend legend(image, {left, 68});
    legend.line("Highest Y", MaxYColour, 2);
    legend.line("Lowest Y", MinYColour, 2);
    legend.dashed("Studio range 16-235", ReferenceColour);
    legend.line("Pixels with BT.601 R, G or B outside 0-255", GamutColour, 2);
    return image;
}

// The PNG file of an 8-bit BGR image, made by libpng rather than OpenCV's
// image codecs, whose libraries (GDAL among them) would add a fifth of a
// second to the start of every qatester run, plots or none.
std::vector<unsigned char> encodePng(const cv::Mat& image)
{
    png_image png{};
    // libpng's simplified interface wants the struct zeroed and the version set before the first
    // call.
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.cols);
    png.height = static_cast<png_uint_32>(image.rows);
    png.format = PNG_FORMAT_BGR;
    // The Mat's own row length, which may include padding. libpng counts it in components, and
    // these are one byte each.
    const auto stride = static_cast<png_int_32>(image.step);
    png_alloc_size_t size = 0;
    // Without a buffer this only works out the size needed; the second call does the writing.
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.data, stride, nullptr))
        throw std::runtime_error(std::string("the PNG could not be made: ") + png.message);
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.data, stride, nullptr))
        throw std::runtime_error(std::string("the PNG could not be made: ") + png.message);
    // The second call sets `size` to the bytes it really wrote.
    bytes.resize(size);
    return bytes;
}

} // namespace

// Returns nothing when the folder is ready for use, otherwise the reason why not.
std::optional<std::string> preparePlotFolder(const std::string& folder)
{
    if (folder.empty())
        return "no folder named";
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_directory(folder, error))
        return "it is not a folder";
    // Makes missing parent folders too; a folder that already exists is no error.
    fs::create_directories(folder, error);
    if (error)
        return error.message();
    // Creating and renaming files needs both write and search permission, which a folder that
    // already existed may lack.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return std::strerror(errno);
    return std::nullopt;
}

std::vector<Plot> makePlots(const Measurements& measurements, const std::string& media, std::vector<std::string>& lacks)
{
    const std::string name = fs::path(media).filename().string();
    std::vector<Plot> plots;
    if (measurements.loudnessTested()) {
        const LoudnessReading* reading = measurements.loudness();
        const char* lack = nullptr;
        if (!reading)
            lack = "the loudness test found no pair of channels to measure";
        else if (reading->points.empty())
            lack = "the programme is shorter than 100 ms";
        else if (std::none_of(reading->points.begin(), reading->points.end(),
                              [](const LoudnessPoint& point) { return drawn(point.momentary); }))
            lack = "the programme is silent throughout";
        if (lack) {
            lacks.push_back(std::string("no loudness plot: ") + lack);
        } else {
            // Without a profile, the band is EBU R 128's.
            const LoudnessProfile* profile = measurements.profile();
            if (!profile)
                profile = findLoudnessProfile("ebu-r128");
            plots.push_back({"loudness.png", "Loudness", encodePng(loudnessPlot(*reading, *profile, name))});
        }
    }
    if (measurements.picturesTested()) {
        if (measurements.pictures().empty())
            lacks.push_back("no picture plot: the chroma test checked no picture");
        else
            plots.push_back({"picture.png", "Pictures", encodePng(picturePlot(measurements.pictures(), name))});
    }
    return plots;
}

bool writePlots(const std::vector<Plot>& plots, const std::string& folder)
{
    bool written = true;
    for (const Plot& plot : plots) {
        try {
            writeFileSafely(plot.png, folder, plot.file);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "qatester: cannot write '%s': %s\n", (fs::path(folder) / plot.file).c_str(),
                         error.what());
            written = false;
        }
    }
    return written;
}

bool writePlots(const Measurements& measurements, const std::string& folder, const std::string& media)
{
    std::vector<std::string> lacks;
    std::vector<Plot> plots;
    try {
        plots = makePlots(measurements, media, lacks);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "qatester: the plots could not be made: %s\n", error.what());
        return false;
    }
    for (const std::string& lack : lacks)
        std::fprintf(stderr, "qatester: %s\n", lack.c_str());
    return writePlots(plots, folder);
}
