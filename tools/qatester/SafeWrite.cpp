#include "qatester/SafeWrite.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

void writeFileSafely(std::string_view bytes, const std::string& folder, const std::string& name)
{
    std::random_device random;
    fs::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%08x%08x", random(), random());
        temporary = fs::path(folder) / ("." + name + "." + suffix);
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            throw std::system_error(errno, std::generic_category());
    }
    size_t done = 0;
    int error = 0;
    while (done < bytes.size() && !error) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno != EINTR)
            error = errno;
        else if (written > 0)
            done += static_cast<size_t>(written);
    }
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && std::rename(temporary.c_str(), (fs::path(folder) / name).c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category());
    }
}

void writeFileSafely(const std::vector<unsigned char>& bytes, const std::string& folder, const std::string& name)
{
    writeFileSafely(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), folder, name);
}
