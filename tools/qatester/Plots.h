#pragma once

#include "qatester/Measurements.h"

#include <optional>
#include <string>

// Makes the folder the plots go to, with its parents, before any test runs.
// Why it cannot be written to, or nothing when it can.
std::optional<std::string> preparePlotFolder(const std::string& folder);

// Writes loudness.png when the loudness test ran and picture.png when the
// chroma test did, into `folder`; `media` names the file in their titles.
// A plot that lacks data is left out with a line on standard error. False,
// with a line on standard error, when a plot could not be written.
bool writePlots(const Measurements& measurements, const std::string& folder, const std::string& media);
