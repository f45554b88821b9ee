#include "core/DLMD5HashUtilities.h"

#include "core/Logging.h"

#include <QFile>

#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <memory>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Fills `buffer` with up to `size` bytes. A pipe or a slow file system hands
// out less than asked, so it keeps reading until the chunk is whole or the
// file ends; otherwise chunk boundaries, and with them the progress lines,
// would depend on the source. Answers the bytes read, or -1 with errno set.
qint64 readChunk(int fd, char* buffer, quint64 size)
{
    quint64 filled = 0;
    while (filled < size) {
        const size_t wanted = static_cast<size_t>(qMin<quint64>(size - filled, SSIZE_MAX));
        const ssize_t got = ::read(fd, buffer + filled, wanted);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        filled += static_cast<quint64>(got);
    }
    return static_cast<qint64>(filled);
}

void logReadError(int error)
{
    tarnLog("Raised exception: %s", qUtf8Printable(qt_error_string(error)));
}

} // namespace

bool DLMD5HashUtilities::isCanceling() const
{
    return m_isCanceling.load();
}

void DLMD5HashUtilities::setIsCanceling(bool isCanceling)
{
    m_isCanceling.store(isCanceling);
}

QString DLMD5HashUtilities::calculateMD5ForFile(const QString& path, quint64 chunkSize) const
{
    tarnLog("Calculating File MD5 Hash | isCanceling: %i", isCanceling() ? 1 : 0);

    // An empty chunk means the end of the file, so a chunk size of 0 would
    // hash nothing and answer the empty digest for any file.
    if (chunkSize == 0) {
        tarnLog("Raised exception: %s", "chunk size of 0 bytes");
        return QString();
    }

    // Not opening is not an error: such a file reads as empty. A file that
    // opens but then fails to read is one, and answers nothing, so that a
    // half-read file never gets a hash.
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    // The size at the start tells a file cut short under the hash (truncated,
    // rewritten in place) from one read to its end: both end in an empty read.
    std::optional<quint64> sizeAtOpen;
    if (file.get() >= 0) {
        ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        struct stat status {};
        if (::fstat(file.get(), &status) == 0 && S_ISREG(status.st_mode))
            sizeAtOpen = static_cast<quint64>(status.st_size);
    }

    const DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        // MD5 is missing when OpenSSL runs in FIPS mode.
        tarnLog("Raised exception: %s", "MD5 is not available");
        return QString();
    }

    // One buffer for every chunk keeps the memory at one chunk whatever the
    // file's size. Its pages are only touched as far as the file fills them.
    std::unique_ptr<char[]> buffer;
    if (file.get() >= 0) {
        buffer.reset(new (std::nothrow) char[chunkSize]);
        if (!buffer) {
            tarnLog("Raised exception: cannot allocate a chunk of %llu bytes",
                    static_cast<unsigned long long>(chunkSize));
            return QString();
        }
    }
    const auto nextChunk
        = [&]() -> qint64 { return file.get() >= 0 ? readChunk(file.get(), buffer.get(), chunkSize) : 0; };

    // One read site for every chunk, the first included, so that a read
    // failing on any chunk ends the hash the same way.
    quint64 hashedBytes = 0;
    for (quint64 chunkNumber = 0;; ++chunkNumber) {
        const qint64 length = nextChunk();
        if (length < 0) {
            logReadError(errno);
            return QString();
        }
        if (chunkNumber == 0)
            tarnLog("Chunk length > 0: %i !self.isCanceling: %i", length > 0 ? 1 : 0, isCanceling() ? 0 : 1);
        if (length == 0 || isCanceling())
            break;
        if (EVP_DigestUpdate(context.get(), buffer.get(), static_cast<size_t>(length)) != 1) {
            tarnLog("Raised exception: %s", "MD5 update failed");
            return QString();
        }
        hashedBytes += static_cast<quint64>(length);
        if (chunkNumber % 100 == 0)
            tarnLog("Hashing Chunk: %llu", static_cast<unsigned long long>(chunkNumber));
    }

    if (isCanceling())
        return QString();
    if (sizeAtOpen && hashedBytes < *sizeAtOpen) {
        tarnLog("Raised exception: the file became shorter while it was read (%llu of %llu bytes)",
                static_cast<unsigned long long>(hashedBytes), static_cast<unsigned long long>(*sizeAtOpen));
        return QString();
    }

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1) {
        tarnLog("Raised exception: %s", "MD5 final failed");
        return QString();
    }
    const QString hash = QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(digestLength)).toHex());
    tarnLog("MD5 Hash: %s", qUtf8Printable(hash));
    return hash;
}
