#include "qatester/MediaSearch.h"

#include "qatester/MediaFacts.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::vector<std::string> mediaIn(const std::string& folder)
{
    std::vector<std::string> candidates;
    std::error_code error;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        std::error_code kind;
        // A FIFO or a device would block or never end the probe.
        if (walk->is_regular_file(kind) && walk->file_size(kind) > 0)
            candidates.push_back(walk->path().string());
    }
    std::sort(candidates.begin(), candidates.end());
    std::vector<std::string> media;
    for (const std::string& candidate : candidates) {
        if (probeMediaFacts(candidate).media)
            media.push_back(candidate);
    }
    return media;
}
