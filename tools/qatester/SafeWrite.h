#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes `bytes` as the file `name` in `folder`: into a new file of its own
// first, created without following links, then renamed over the name, so
// that nobody reads half a file and a link planted at the name is replaced
// rather than written through. Throws std::system_error.
void writeFileSafely(std::string_view bytes, const std::string& folder, const std::string& name);
void writeFileSafely(const std::vector<unsigned char>& bytes, const std::string& folder, const std::string& name);
