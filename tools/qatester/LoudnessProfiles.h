#pragma once

#include "qatester/LoudnessMeter.h"

#include <optional>
#include <string>
#include <vector>

// A delivery profile: the programme loudness a delivery must have, and the
// true peak it must stay under.
struct LoudnessProfile {
    std::string name; // as --profile takes it
    std::string title; // as its publisher calls it
    std::string unit; // LUFS, or LKFS where the profile says so; the same scale
    double target = 0.0;
    double tolerance = 0.0; // LU either side of the target
    double truePeakCeiling = 0.0; // dBTP, allowed itself
};

// The profiles --profile knows, in the order help lists them.
const std::vector<LoudnessProfile>& loudnessProfiles();
std::vector<std::string> loudnessProfileNames();
// The profile of that name, or null.
const LoudnessProfile* findLoudnessProfile(const std::string& name);

// A programme judged against a profile. A check is empty when its figure
// was not measured at all, and then the programme does not pass.
struct Compliance {
    std::optional<bool> integrated; // within the target's tolerance, bounds included
    std::optional<bool> truePeak; // at or under the ceiling
    bool pass = false;
};

Compliance judge(const LoudnessProfile& profile, const LoudnessFigures* figures);
