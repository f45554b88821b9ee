#pragma once

#include <cstddef>
#include <string>

// Content and file helpers shared by the format's and the tools' tests.

// `size` bytes, the same for the same `seed`, random enough that no
// cipher output equals them by accident.
std::string sampleBytes(std::size_t size, unsigned seed = 1);

// Writes `bytes` to `path`, making its folders.
void writeBytes(const std::string& path, const std::string& bytes);
