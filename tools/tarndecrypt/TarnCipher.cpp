#include "tarndecrypt/TarnCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr unsigned char magic[8] = {'T', 'A', 'R', 'N', 'E', 'N', 'C', '1'};
// Bytes 0..31 of the header: what the header tag and every chunk authenticate.
constexpr std::size_t headerFieldsSize = 32;
// Twelve bytes is GCM's default nonce length, so ChunkSealer need not set one.
constexpr std::size_t nonceSize = 12;
// Behind 8 bytes of magic, 4 of chunk size and 8 of plain length; 20 + 12 ends the header fields
// at 32.
constexpr std::size_t nonceOffset = 20;
// The header fields, 8 bytes of chunk index and 1 byte for the last-chunk flag: 41 bytes.
constexpr std::size_t chunkAadSize = headerFieldsSize + 8 + 1;
// The header's nonce is the chunk nonce of this index, which no chunk can have.
constexpr std::uint64_t headerNonceIndex = ~std::uint64_t(0);
// Far more than any key file with white space around its digits.
constexpr std::size_t keyFileLimit = 4096;

// The error code is a parameter because it is not always the current errno: loadKeyFile() saves it
// before wiping its buffer, and AtomicOutput reports EEXIST when its attempts run out.
std::string systemError(const char* what, const std::string& path, int code)
{
    return std::string("cannot ") + what + " " + path + ": " + std::strerror(code);
}

std::string fileProblem(const std::string& problem, const std::string& path)
{
    return problem + " (" + path + ")";
}

// Answers false in every case, so a caller sets the message and leaves in one statement. A null
// `error` drops the message.
bool fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

// Fills from the last byte backwards and drops bits that do not fit: 258 in 4 bytes becomes 0, 0,
// 1, 2.
void putBigEndian(unsigned char* at, std::uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        at[i] = static_cast<unsigned char>(value);
}

// Each step moves the value up by 8 bits: 0, 0, 1, 2 gives 1 * 256 + 2 = 258. More than 8 bytes
// would push the first ones out.
std::uint64_t getBigEndian(const unsigned char* at, int bytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

// Two digits per byte, the high half first: the byte 63 becomes "3f".
std::string hexText(const unsigned char* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// The -1 for any other character is what makes loadKeyFile() refuse a malformed key.
int hexValue(char digit)
{
    if (digit >= '0' && digit <= '9')
        return digit - '0';
    if (digit >= 'a' && digit <= 'f')
        return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F')
        return digit - 'A' + 10;
    return -1;
}

// Independent of the locale, unlike std::isspace().
bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Owns one file descriptor, -1 standing for none. Copying is deleted because two owners would
// close the same number twice, the second time perhaps a file opened in between.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    // The result of a failed open may be passed straight in: when nothing was held before, no
    // close() runs and errno is still the open's for the caller to read.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Reads until `size` bytes have come or the file ends; -1 with errno on an error.
ssize_t readUpTo(int fd, unsigned char* buffer, std::size_t size)
{
    // A single read() may return less than asked, so a short result means the end of the file only
    // after this loop.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, buffer + done, size - done);
        // A signal came before any data did; nothing is lost by asking again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

// write() may take only a part, so the pointer and the remaining size advance by what it took.
// After false, errno is that of the failed write.
bool writeAll(int fd, const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        data += put;
        size -= std::size_t(put);
    }
    return true;
}

// True when more bytes follow: a file read to its expected end must be at its real end.
bool hasMoreData(int fd, int* code)
{
    unsigned char probe;
    const ssize_t got = readUpTo(fd, &probe, 1);
    *code = got < 0 ? errno : 0;
    // A read error answers true as well; `code` tells it from surplus data, for which it is 0.
    return got != 0;
}

// At most 16 bytes, 32 digits. A larger request or a failing generator gives an empty text; a
// hidden file's name still works then, because creating it fails on a name already taken.
std::string randomHex(std::size_t bytes)
{
    unsigned char random[16];
    if (bytes > sizeof random || RAND_bytes(random, int(bytes)) != 1)
        return std::string();
    return hexText(random, bytes);
}

// The output of an encrypt, a decrypt or a new key file. Its bytes go to a
// file without a name in the output's folder, which gets the output's name
// only in commit(), after it has reached the disk; until then a failure, or
// the process being killed, leaves nothing behind. Where the file system has
// no unnamed files it falls back to a hidden named file, removed on failure.
class AtomicOutput {
public:
    AtomicOutput() = default;
    ~AtomicOutput()
    {
        // A name is left here only when it was not turned into the output's, since renameNamed()
        // clears it. The folder's descriptor is still open: members are destroyed after this body.
        if (m_file.get() >= 0 && !m_temporaryName.empty())
            ::unlinkat(m_folder.get(), m_temporaryName.c_str(), 0);
    }
    AtomicOutput(const AtomicOutput&) = delete;
    AtomicOutput& operator=(const AtomicOutput&) = delete;

    // Called once, before write() and commit(). "a/b/c" is split into folder "a/b" and name "c",
    // "/c" into "/" and "c", a bare "c" into "." and "c". The process's umask narrows `mode`.
    bool open(const std::string& path, mode_t mode, std::string* error)
    {
        m_path = path;
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        m_name = slash == std::string::npos ? path : path.substr(slash + 1);
        // A file cannot take the place of a folder, so this is refused before any work is done and
        // not first at commit().
        struct stat status {};
        if (m_name.empty() || m_name == "." || m_name == ".."
            || (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
            return fail(error, fileProblem("the output is a folder", path));
        // The steps that follow name files relative to this descriptor, and commit() syncs the
        // folder through it.
        m_folder.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (m_folder.get() < 0)
            return fail(error, systemError("open the folder", folder, errno));

        // Created in the output's own folder because neither a link nor a rename can cross file
        // systems.
        m_file.reset(::openat(m_folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        if (m_file.get() >= 0)
            return true;
        // EOPNOTSUPP: the file system has no unnamed files; EISDIR: neither has the kernel.
        if (errno != EOPNOTSUPP && errno != EISDIR)
            return fail(error, systemError("create a file in", folder, errno));
        // O_EXCL makes a taken name fail instead of opening the existing file. Only that failure
        // is worth another random name.
        for (int attempt = 0; attempt < 16 && m_file.get() < 0; ++attempt) {
            const std::string name = "." + m_name + "." + randomHex(6) + ".part";
            m_file.reset(::openat(m_folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (m_file.get() >= 0)
                m_temporaryName = name;
            else if (errno != EEXIST)
                return fail(error, systemError("create a file in", folder, errno));
        }
        // Without a file here, all 16 names were taken, hence the fixed code.
        if (m_file.get() < 0)
            return fail(error, systemError("create a file in", folder, EEXIST));
        return true;
    }

    bool write(const unsigned char* data, std::size_t size, std::string* error)
    {
        if (!writeAll(m_file.get(), data, size))
            return fail(error, systemError("write", m_path, errno));
        // The output must be on the disk before it gets its name; starting
        // the write-back as it grows lets the disk work while the next chunks
        // are decrypted, instead of all of it waiting for commit(). Only a
        // hint: commit()'s fsync reports any failure.
        m_written += size;
        // Covers only what was not handed over before: after the first 8 MiB, the next range
        // starts at that offset.
        if (m_written - m_flushed >= writeBackWindow) {
            ::sync_file_range(m_file.get(), off64_t(m_flushed), off64_t(m_written - m_flushed), SYNC_FILE_RANGE_WRITE);
            m_flushed = m_written;
        }
        return true;
    }

    // Gives the file its name: replacing an existing file, or failing with
    // EEXIST when `replace` is false.
    bool commit(bool replace, std::string* error)
    {
        // Content first, name second: in the other order a power loss could leave the output's
        // name on incomplete data.
        if (::fsync(m_file.get()) != 0)
            return fail(error, systemError("write", m_path, errno));
        // An empty temporary name means that open() obtained an unnamed file.
        if (m_temporaryName.empty() ? !linkUnnamed(replace, error) : !renameNamed(replace, error))
            return false;
        m_file.reset();
        // The file is in place and complete; a folder that cannot be synced
        // (some file systems refuse) only loses the name's durability.
        ::fsync(m_folder.get());
        return true;
    }

private:
    bool linkUnnamed(bool replace, std::string* error)
    {
        // The entry under /proc is a symbolic link to the open file; AT_SYMLINK_FOLLOW links the
        // file itself and not that entry. It needs /proc to be mounted.
        const std::string self = "/proc/self/fd/" + std::to_string(m_file.get());
        if (!replace) {
            if (::linkat(AT_FDCWD, self.c_str(), m_folder.get(), m_name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            return fail(error,
                        errno == EEXIST ? fileProblem("a file of that name already exists", m_path)
                                        : systemError("put the output in place at", m_path, errno));
        }
        // A link cannot replace a file, so the content gets a hidden name
        // first and that name is renamed over the output.
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::string name = "." + m_name + "." + randomHex(6) + ".part";
            if (::linkat(AT_FDCWD, self.c_str(), m_folder.get(), name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                if (errno == EEXIST)
                    continue;
                return fail(error, systemError("put the output in place at", m_path, errno));
            }
            // Recorded before the rename, so that the destructor removes the hidden name if the
            // rename fails.
            m_temporaryName = name;
            return renameNamed(true, error);
        }
        return fail(error, systemError("put the output in place at", m_path, EEXIST));
    }

    // renameat() replaces an existing output in one step, so others see either the old content or
    // the new. linkat() refuses an existing name, which renameat() would overwrite; the hidden
    // name is then dropped separately.
    bool renameNamed(bool replace, std::string* error)
    {
        const int folder = m_folder.get();
        if (replace) {
            if (::renameat(folder, m_temporaryName.c_str(), folder, m_name.c_str()) != 0)
                return fail(error, systemError("put the output in place at", m_path, errno));
        } else {
            if (::linkat(folder, m_temporaryName.c_str(), folder, m_name.c_str(), 0) != 0)
                return fail(error,
                            errno == EEXIST ? fileProblem("a file of that name already exists", m_path)
                                            : systemError("put the output in place at", m_path, errno));
            ::unlinkat(folder, m_temporaryName.c_str(), 0);
        }
        m_temporaryName.clear();
        return true;
    }

    // 8 << 20 is 8,388,608 bytes (8 MiB) between two write-back hints.
    static constexpr std::uint64_t writeBackWindow = 8 << 20;
    std::uint64_t m_written = 0;
    std::uint64_t m_flushed = 0;
    std::string m_path;
    std::string m_name;
    std::string m_temporaryName;
    Descriptor m_folder;
    Descriptor m_file;
};

// AES-256-GCM under one key, one message per nonce: the header tag and the chunks.
class ChunkSealer {
public:
    // `headerFields` must be complete, nonce included: the 32 bytes are copied here and later
    // changes would not reach the tags. The key is set once, and seal() changes only the nonce.
    ChunkSealer(const TarnCipher::Key& key, const unsigned char* headerFields, bool encrypting)
        : m_context(EVP_CIPHER_CTX_new())
        , m_encrypting(encrypting)
    {
        std::memcpy(m_nonceBase, headerFields + nonceOffset, nonceSize);
        std::memcpy(m_aad, headerFields, headerFieldsSize);
        m_ready = m_context
            && EVP_CipherInit_ex(m_context.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nullptr, encrypting ? 1 : 0)
                == 1;
    }

    // To be asked before the first seal(), which does not test the context itself.
    bool ready() const { return m_ready; }

    // Encrypts or decrypts `data` in place. Encrypting writes the tag to
    // `tag`; decrypting checks it and answers false when it does not match.
    bool seal(std::uint64_t index, bool last, unsigned char* data, std::size_t size, unsigned char* tag)
    {
        unsigned char nonce[nonceSize];
        std::memcpy(nonce, m_nonceBase, nonceSize);
        // Works the index, high byte first, into the last eight nonce bytes. Different indexes
        // give different nonces, which GCM requires under one key. Index 258 alters byte 10 by 1
        // and byte 11 by 2.
        for (int i = 0; i < 8; ++i)
            nonce[4 + i] ^= static_cast<unsigned char>(index >> (56 - 8 * i));
        EVP_CIPHER_CTX* context = m_context.get();
        // The nulls and the -1 keep the cipher, key and direction from the constructor; the new
        // nonce starts a new message.
        if (EVP_CipherInit_ex(context, nullptr, nullptr, nullptr, nonce, -1) != 1)
            return false;
        int length = 0;
        if (index == headerNonceIndex) {
            // A null output marks the input as data that is authenticated but not encrypted.
            if (EVP_CipherUpdate(context, nullptr, &length, m_aad, int(headerFieldsSize)) != 1)
                return false;
        } else {
            // With the index and the flag under the tag, a chunk moved to another position fails
            // its check, and so does a full chunk posing as the last after the file was cut.
            putBigEndian(m_aad + headerFieldsSize, index, 8);
            m_aad[headerFieldsSize + 8] = last ? 1 : 0;
            if (EVP_CipherUpdate(context, nullptr, &length, m_aad, int(chunkAadSize)) != 1)
                return false;
        }
        if (size > 0 && EVP_CipherUpdate(context, data, &length, data, int(size)) != 1)
            return false;
        // The expected tag has to be set before the final call, which does the comparison.
        if (!m_encrypting && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, int(TarnCipher::tagSize), tag) != 1)
            return false;
        // Adds no bytes in GCM. When it fails on a wrong tag, `data` has already been overwritten
        // with unverified content, which the caller must discard.
        if (EVP_CipherFinal_ex(context, data + size, &length) != 1)
            return false;
        // The computed tag can be fetched only after the final call.
        return !m_encrypting || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, int(TarnCipher::tagSize), tag) == 1;
    }

    bool sealHeader(unsigned char* tag)
    {
        // Only gives the final call a valid pointer; with size 0 nothing is read from it.
        unsigned char none[1];
        return seal(headerNonceIndex, false, none, 0, tag);
    }

private:
    struct ContextFree {
        void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
    };
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> m_context;
    const bool m_encrypting;
    bool m_ready = false;
    unsigned char m_nonceBase[nonceSize];
    // The first 32 bytes stay fixed; seal() rewrites the last 9 for each chunk.
    unsigned char m_aad[chunkAadSize];
};

// An empty file still has one chunk, a tag alone, so that its end is authenticated too. A length
// of exactly one chunk gives 1, one byte more gives 2. Subtracting first avoids the overflow that
// rounding up by addition could cause near the 64-bit limit.
std::uint64_t chunkCount(std::uint64_t plainLength)
{
    return plainLength == 0 ? 1 : (plainLength - 1) / TarnCipher::chunkSize + 1;
}

// The last chunk takes the rest: one byte more than a full chunk gives a full chunk at index 0 and
// 1 byte at index 1. `index` must be below `count`.
std::size_t chunkLength(std::uint64_t index, std::uint64_t count, std::uint64_t plainLength)
{
    return index + 1 < count ? TarnCipher::chunkSize : std::size_t(plainLength - index * TarnCipher::chunkSize);
}

// Writing the output over the input would destroy the input on success and
// is never what the caller meant.
bool isSameFile(int inputFd, const std::string& outputPath)
{
    // Device and inode identify the file, so a symbolic or hard link to the input is recognised as
    // well. An output that does not exist yet is not the same file.
    struct stat input {};
    struct stat output {};
    return ::fstat(inputFd, &input) == 0 && ::stat(outputPath.c_str(), &output) == 0 && input.st_dev == output.st_dev
        && input.st_ino == output.st_ino;
}

bool openInput(const std::string& path, Descriptor& fd, std::string* error)
{
    fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(error, systemError("open", path, errno));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return true;
}

// Creates each level in turn: "/a/b" makes "/a", then "/a/b". The search starts at 1 to skip a
// leading slash, and levels already there are passed over. New folders are open to their owner
// only.
bool makeFolders(const std::string& folder, std::string* error)
{
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string prefix = folder.substr(0, end);
        if (!prefix.empty() && ::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(error, systemError("create the folder", prefix, errno));
        if (end == std::string::npos)
            return true;
    }
}

} // namespace

TarnCipher::Key::~Key()
{
    // Unlike a plain memset() just before the memory is given up, this call is not optimised away.
    OPENSSL_cleanse(bytes, sizeof bytes);
}

bool TarnCipher::encryptFile(const std::string& in, const std::string& out, const Key& key, std::string* error)
{
    Descriptor input;
    if (!openInput(in, input, error))
        return false;
    // Asks the open descriptor and not the path, so the answers belong to the file that is going
    // to be read.
    struct stat status {};
    if (::fstat(input.get(), &status) != 0)
        return fail(error, systemError("read", in, errno));
    // The header states the length ahead of the data, which a pipe or a device cannot supply.
    if (!S_ISREG(status.st_mode))
        return fail(error, fileProblem("only regular files can be encrypted", in));
    if (isSameFile(input.get(), out))
        return fail(error, fileProblem("the output is the input file itself", out));
    const std::uint64_t plainLength = std::uint64_t(status.st_size);

    unsigned char header[headerSize];
    std::memcpy(header, magic, sizeof magic);
    putBigEndian(header + 8, chunkSize, 4);
    putBigEndian(header + 12, plainLength, 8);
    // Drawn anew for each file, because a nonce repeated under the same key would break GCM's
    // protection.
    if (RAND_bytes(header + nonceOffset, int(nonceSize)) != 1)
        return fail(error, "cannot draw random numbers for the nonce");
    // Comes after all header fields are filled in, since the sealer copies them. The header's tag
    // goes directly behind them.
    ChunkSealer sealer(key, header, true);
    if (!sealer.ready() || !sealer.sealHeader(header + headerFieldsSize))
        return fail(error, "the cipher cannot be set up");

    AtomicOutput output;
    if (!output.open(out, 0666, error) || !output.write(header, headerSize, error))
        return false;
    std::vector<unsigned char> buffer(chunkSize + tagSize);
    const std::uint64_t count = chunkCount(plainLength);
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::size_t length = chunkLength(index, count, plainLength);
        const ssize_t got = readUpTo(input.get(), buffer.data(), length);
        if (got < 0)
            return fail(error, systemError("read", in, errno));
        // Fewer bytes than at the start: the header's length would no longer be true.
        if (std::size_t(got) != length)
            return fail(error, fileProblem("the file changed while it was encrypted", in));
        // The tag lands right behind the data in the buffer, so both go out in one write.
        if (!sealer.seal(index, index + 1 == count, buffer.data(), length, buffer.data() + length))
            return fail(error, fileProblem("encryption failed", in));
        if (!output.write(buffer.data(), length + tagSize, error))
            return false;
    }
    // The other direction: a file that grew would otherwise be cut at its old length without
    // notice.
    int code = 0;
    if (hasMoreData(input.get(), &code))
        return fail(error,
                    code ? systemError("read", in, code) : fileProblem("the file changed while it was encrypted", in));
    return output.commit(true, error);
}

bool TarnCipher::decryptFile(const std::string& in, const std::string& out, const Key& key, std::string* error)
{
    Descriptor input;
    if (!openInput(in, input, error))
        return false;
    unsigned char header[headerSize];
    const ssize_t got = readUpTo(input.get(), header, headerSize);
    if (got < 0)
        return fail(error, systemError("read", in, errno));
    // A file shorter than the magic is no delivery at all; one that has the magic but not a full
    // header is reported as truncated.
    if (std::size_t(got) < sizeof magic || std::memcmp(header, magic, sizeof magic) != 0)
        return fail(error, fileProblem("the file is not an encrypted delivery", in));
    if (std::size_t(got) < headerSize)
        return fail(error, fileProblem("the file is truncated", in));
    ChunkSealer sealer(key, header, false);
    if (!sealer.ready())
        return fail(error, "the cipher cannot be set up");
    // The first use of the key: a wrong one is found here, before the output is created and before
    // the header's lengths are relied on.
    if (!sealer.sealHeader(header + headerFieldsSize))
        return fail(error, fileProblem("authentication failed: wrong key or tampered data", in));
    // Genuine from here on: a chunk size other than ours comes from a writer
    // newer than this reader.
    const std::uint64_t fileChunkSize = getBigEndian(header + 8, 4);
    if (fileChunkSize != chunkSize)
        return fail(error,
                    fileProblem("the file uses chunks of " + std::to_string(fileChunkSize)
                                    + " bytes, which this version cannot read",
                                in));
    const std::uint64_t plainLength = getBigEndian(header + 12, 8);
    if (isSameFile(input.get(), out))
        return fail(error, fileProblem("the output is the input file itself", out));

    AtomicOutput output;
    if (!output.open(out, 0666, error))
        return false;
    std::vector<unsigned char> buffer(chunkSize + tagSize);
    // Taken from the authenticated length, not from the size of the input, so missing chunks show
    // as a short read.
    const std::uint64_t count = chunkCount(plainLength);
    for (std::uint64_t index = 0; index < count; ++index) {
        const std::size_t length = chunkLength(index, count, plainLength);
        // A chunk and its tag are read together; for an empty file that is the tag alone.
        const ssize_t read = readUpTo(input.get(), buffer.data(), length + tagSize);
        if (read < 0)
            return fail(error, systemError("read", in, errno));
        if (std::size_t(read) != length + tagSize)
            return fail(error, fileProblem("the file is truncated", in));
        // Nothing of a chunk is written before its tag has been checked.
        if (!sealer.seal(index, index + 1 == count, buffer.data(), length, buffer.data() + length))
            return fail(error, fileProblem("authentication failed: wrong key or tampered data", in));
        if (!output.write(buffer.data(), length, error))
            return false;
    }
    int code = 0;
    // Bytes added behind the last chunk are covered by no tag, so only this check notices them.
    if (hasMoreData(input.get(), &code))
        return fail(error,
                    code ? systemError("read", in, code) : fileProblem("the file has data after its last chunk", in));
    return output.commit(true, error);
}

bool TarnCipher::loadKeyFile(const std::string& path, Key& key, std::string* error, KeyFileAccess access)
{
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return fail(error, systemError("open the key file", path, errno));
    if (access == KeyFileAccess::OwnerOnly) {
        // Checked on what was opened, not on a name that may change meanwhile.
        struct stat status {};
        if (::fstat(file.get(), &status) != 0)
            return fail(error, systemError("check the key file", path, errno));
        if (status.st_uid != ::geteuid()) {
            const passwd* user = ::getpwuid(::geteuid());
            const std::string name = user ? user->pw_name : std::to_string(::geteuid());
            return fail(error,
                        "the key file " + path + " belongs to another user (uid " + std::to_string(status.st_uid)
                            + "): make it yours with: chown " + name + " " + path + "; chmod 600 " + path);
        }
        if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", unsigned(status.st_mode & 07777));
            return fail(error,
                        "the key file " + path + " can be read or written by other users (mode " + mode
                            + "): make it yours alone with: chmod 600 " + path);
        }
    }
    // One byte over the limit tells a file that is too long from one that just fits.
    std::vector<unsigned char> text(keyFileLimit + 1);
    const ssize_t got = readUpTo(file.get(), text.data(), text.size());
    const int code = errno;
    std::size_t begin = 0;
    std::size_t end = got > 0 ? std::size_t(got) : 0;
    while (begin < end && isWhiteSpace(char(text[begin])))
        ++begin;
    while (end > begin && isWhiteSpace(char(text[end - 1])))
        --end;
    bool wellFormed = got >= 0 && std::size_t(got) <= keyFileLimit && end - begin == 2 * keySize;
    for (std::size_t i = 0; wellFormed && i < keySize; ++i) {
        const int high = hexValue(char(text[begin + 2 * i]));
        const int low = hexValue(char(text[begin + 2 * i + 1]));
        wellFormed = high >= 0 && low >= 0;
        key.bytes[i] = static_cast<unsigned char>(wellFormed ? high << 4 | low : 0);
    }
    OPENSSL_cleanse(text.data(), text.size());
    if (got < 0)
        return fail(error, systemError("read the key file", path, code));
    if (!wellFormed) {
        OPENSSL_cleanse(key.bytes, keySize);
        return fail(error, fileProblem("the key file does not hold a key of 64 hexadecimal digits", path));
    }
    return true;
}

bool TarnCipher::createKeyFile(const std::string& path, std::string* error)
{
    const std::size_t slash = path.rfind('/');
    // A bare name or one directly under "/" has no folder to create.
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), error))
        return false;
    Key key;
    if (RAND_bytes(key.bytes, int(keySize)) != 1)
        return fail(error, "cannot draw random numbers for a key");
    std::string text = hexText(key.bytes, keySize) + "\n";
    AtomicOutput output;
    // Mode 0600 lets only the owner read the key. commit(false) refuses to replace an existing key
    // file, since files encrypted with a lost key could not be decrypted any more.
    const bool made = output.open(path, 0600, error)
        && output.write(reinterpret_cast<const unsigned char*>(text.data()), text.size(), error)
        && output.commit(false, error);
    OPENSSL_cleanse(text.data(), text.size());
    return made;
}
