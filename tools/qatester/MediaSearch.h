#pragma once

#include <string>
#include <vector>

// The media files under `folder`, at any depth, in the order of their paths:
// each regular file whose content FFmpeg's probe takes for sound or moving
// pictures (MediaFacts::media), whatever its name. Folders that cannot be
// read are passed over, and links to folders are not followed, so that a
// loop of links cannot hold the search.
std::vector<std::string> mediaIn(const std::string& folder);
