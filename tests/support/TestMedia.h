#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A generated media file of the test fixture (see tests/media/make-test-media).
std::string mediaPath(const std::string& name);

// A fresh folder under the system's temporary folder, removed on destruction.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::filesystem::path path(const std::string& name) const { return root / name; }
    // Writes `text` into `name` and returns its path.
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::filesystem::path root;
};

std::string readFile(const std::string& path);
std::vector<std::string> readLines(const std::string& path);
