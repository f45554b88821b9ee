#include "qatester/LoudnessProfiles.h"

#include <algorithm>
#include <cmath>

const std::vector<LoudnessProfile>& loudnessProfiles()
{
    // EBU R 128 allows 1 LU either side where the target cannot be met in
    // practice (live programmes); broadcasters' delivery requirements hold
    // files to 0.5 LU.
    static const std::vector<LoudnessProfile> profiles = {
        {"ebu-r128", "EBU R 128", "LUFS", -23.0, 0.5, -1.0},
        {"atsc-a85", "ATSC A/85", "LKFS", -24.0, 2.0, -2.0},
        {"streaming", "streaming", "LUFS", -14.0, 1.0, -1.0},
    };
    return profiles;
}

std::vector<std::string> loudnessProfileNames()
{
    std::vector<std::string> names;
    for (const LoudnessProfile& profile : loudnessProfiles())
        names.push_back(profile.name);
    return names;
}

const LoudnessProfile* findLoudnessProfile(const std::string& name)
{
    const auto& profiles = loudnessProfiles();
    const auto it = std::find_if(profiles.begin(), profiles.end(),
                                 [&](const LoudnessProfile& profile) { return profile.name == name; });
    return it == profiles.end() ? nullptr : &*it;
}

Compliance judge(const LoudnessProfile& profile, const LoudnessFigures* figures)
{
    Compliance compliance;
    if (!figures)
        return compliance;
    // Silence (minus infinity) is no programme loudness, but no peak either.
    compliance.integrated
        = std::isfinite(figures->integrated) && std::fabs(figures->integrated - profile.target) <= profile.tolerance;
    compliance.truePeak = figures->truePeak <= profile.truePeakCeiling;
    compliance.pass = *compliance.integrated && *compliance.truePeak;
    return compliance;
}
