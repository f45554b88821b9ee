#include "support/TestMedia.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string mediaPath(const std::string& name)
{
    return std::string(TARN_TEST_MEDIA_DIR) + "/" + name;
}

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tarn-test-XXXXXX").string();
    // mkdtemp puts the real name into the buffer itself, in place of the X's.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a scratch folder");
    root = pattern;
}

ScratchDir::~ScratchDir()
{
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

std::string ScratchDir::write(const std::string& name, const std::string& text) const
{
    const std::string file = path(name).string();
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as empty text.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
