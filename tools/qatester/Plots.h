#pragma once

#include "qatester/Measurements.h"

#include <optional>
#include <string>
#include <vector>

// One plot of a file, as a PNG image.
struct Plot {
    // Its file's name in a plot folder: "loudness.png", "picture.png".
    std::string file;
    std::string title;
    std::vector<unsigned char> png;
};

// Makes the folder the plots go to, with its parents, before any test runs.
// Why it cannot be written to, or nothing when it can.
std::optional<std::string> preparePlotFolder(const std::string& folder);

// The loudness plot when the loudness test ran and the picture plot when the
// chroma test did; `media` names the file in their titles. For a plot that
// lacks data, a line in `lacks` says why ("no loudness plot: ...") in its
// place. Throws when a PNG cannot be made.
std::vector<Plot> makePlots(const Measurements& measurements, const std::string& media,
                            std::vector<std::string>& lacks);

// Writes each plot into `folder` under its file's name. False, with a line
// on standard error, when one could not be written.
bool writePlots(const std::vector<Plot>& plots, const std::string& folder);

// Writes loudness.png when the loudness test ran and picture.png when the
// chroma test did, into `folder`; `media` names the file in their titles.
// A plot that lacks data is left out with a line on standard error. False,
// with a line on standard error, when a plot could not be written.
bool writePlots(const Measurements& measurements, const std::string& folder, const std::string& media);
