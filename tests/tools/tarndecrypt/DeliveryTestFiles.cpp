/*
 * Makes repeatable pseudo-random content and writes files for the tests.
 */
#include "DeliveryTestFiles.h"

#include <filesystem>
#include <fstream>
#include <random>

std::string sampleBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    // Each byte keeps the low eight bits of one draw.
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream closes at the statement's end, so the file is complete on return.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
