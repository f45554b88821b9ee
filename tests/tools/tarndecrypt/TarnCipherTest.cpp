#include "tarndecrypt/TarnCipher.h"
#include "DeliveryTestFiles.h"
#include "support/TestMedia.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::size_t chunk = TarnCipher::chunkSize;
constexpr std::size_t header = TarnCipher::headerSize;
constexpr std::size_t tag = TarnCipher::tagSize;

class TarnCipherTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(TarnCipher::createKeyFile(keyPath, &error)) << error;
        ASSERT_TRUE(TarnCipher::loadKeyFile(keyPath, key, &error)) << error;
    }

    // Encrypts `plain` and answers the encrypted file's bytes.
    std::string encrypt(const std::string& plain, const std::string& name)
    {
        writeBytes(dir.path(name).string(), plain);
        const std::string out = dir.path(name + ".tarn").string();
        EXPECT_TRUE(TarnCipher::encryptFile(dir.path(name).string(), out, key, &error)) << error;
        return readFile(out);
    }

    // Has to stay before keyPath, whose initialiser uses it; members are initialised in the order
    // of their declaration.
    ScratchDir dir;
    const std::string keyPath = dir.path("keys/delivery.key").string();
    TarnCipher::Key key;
    std::string error;
};

// Reads `size` bytes with the highest first: 00 00 01 02 gives 258. The cast to unsigned char
// keeps bytes from 0x80 up from being extended as negative numbers.
std::uint64_t bigEndian(const std::string& bytes, std::size_t offset, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The counterpart of bigEndian for eight bytes, filled from the last to the first: 258 becomes six
// zero bytes, then 01 02.
std::string bigEndianBytes(std::uint64_t value)
{
    std::string bytes(8, '\0');
    for (int i = 7; i >= 0; --i, value >>= 8)
        bytes[i] = static_cast<char>(value);
    return bytes;
}

// One AES-256-GCM decryption straight through OpenSSL, independent of the
// code under test; false when the tag does not match.
bool gcmOpen(const TarnCipher::Key& key, const std::string& nonce, const std::string& aad,
             const std::string& ciphertext, const std::string& gcmTag, std::string& plain)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // The 16 spare bytes keep data() from being null for an empty ciphertext. OpenSSL takes a null
    // output as a sign that the input is additional data, not ciphertext.
    std::vector<unsigned char> out(ciphertext.size() + 16);
    int length = 0;
    int total = 0;
    const auto bytes = [](const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); };
    // The order matters to GCM: key and nonce first, then the additional data, then the
    // ciphertext. No nonce length is set, so OpenSSL's default of 12 bytes applies.
    bool opened = EVP_DecryptInit_ex(context, EVP_aes_256_gcm(), nullptr, key.bytes, bytes(nonce)) == 1
        && EVP_DecryptUpdate(context, nullptr, &length, bytes(aad), int(aad.size())) == 1
        && EVP_DecryptUpdate(context, out.data(), &length, bytes(ciphertext), int(ciphertext.size())) == 1;
    total = length;
    // The tag has to be set before the final call, which is where it is compared. `plain` gets
    // filled even when that fails, so its content counts only if the result is true.
    opened = opened && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, const_cast<char*>(gcmTag.data())) == 1
        && EVP_DecryptFinal_ex(context, out.data() + total, &length) == 1;
    EVP_CIPHER_CTX_free(context);
    plain.assign(reinterpret_cast<const char*>(out.data()), std::size_t(total));
    return opened;
}

// The nonce base sits at bytes 20 to 31 of the file. Its first four bytes stay as they are and the
// last eight are XORed with the big-endian index: index 0 gives the base itself, index 2 flips a
// single bit of the last byte.
std::string nonceFor(const std::string& encrypted, std::uint64_t index)
{
    std::string nonce = encrypted.substr(20, 12);
    const std::string counter = bigEndianBytes(index);
    for (int i = 0; i < 8; ++i)
        nonce[4 + i] = static_cast<char>(nonce[4 + i] ^ counter[i]);
    return nonce;
}

} // namespace

TEST_F(TarnCipherTest, RoundTripsEverySizeInChunksOfOneMebibyte)
{
    const std::size_t sizes[] = {0, 1, chunk, chunk + 1, 3 * chunk + 17};
    for (const std::size_t size : sizes) {
        const std::string name = "plain-" + std::to_string(size);
        const std::string plain = sampleBytes(size, unsigned(size));
        const std::string encrypted = encrypt(plain, name);
        // An empty file still has one chunk, and so one tag. For the sizes above the counts are 1,
        // 1, 1, 2 and 4.
        const std::size_t chunks = size == 0 ? 1 : (size + chunk - 1) / chunk;
        EXPECT_EQ(encrypted.size(), header + size + chunks * tag) << size;

        const std::string out = dir.path(name + ".out").string();
        ASSERT_TRUE(TarnCipher::decryptFile(dir.path(name + ".tarn").string(), out, key, &error)) << size << error;
        EXPECT_TRUE(readFile(out) == plain) << size;
    }
}

// Another implementation (the service's) must be able to write what this one
// reads, so the layout the header documents is checked with OpenSSL alone.
TEST_F(TarnCipherTest, FollowsTheDocumentedLayout)
{
    // Two full chunks and a last one of 5 bytes, so whole and short chunks are both opened below.
    const std::string plain = sampleBytes(2 * chunk + 5);
    const std::string encrypted = encrypt(plain, "plain");
    ASSERT_EQ(encrypted.size(), header + plain.size() + 3 * tag);
    EXPECT_EQ(encrypted.substr(0, 8), "TARNENC1");
    EXPECT_EQ(bigEndian(encrypted, 8, 4), chunk);
    EXPECT_EQ(bigEndian(encrypted, 12, 8), plain.size());
    // Magic, chunk size, plain size and nonce base: 8 + 4 + 8 + 12 = 32 bytes. The header's own
    // tag follows them.
    const std::string fields = encrypted.substr(0, 32);

    std::string nothing;
    // The header tag seals an empty message with these fields as additional data. Its index has
    // all bits set, far from the chunk indexes counted up from 0, so it shares no nonce with the
    // chunks here.
    EXPECT_TRUE(gcmOpen(key, nonceFor(encrypted, ~std::uint64_t(0)), fields, "", encrypted.substr(32, 16), nothing));
    for (std::uint64_t index = 0; index < 3; ++index) {
        const bool last = index == 2;
        const std::size_t length = last ? 5 : chunk;
        const std::size_t offset = header + index * (chunk + tag);
        // Binding each chunk to the header, its index and the last-chunk byte makes the tag fail
        // when chunks are swapped, moved to another file or cut off at the end.
        const std::string aad = fields + bigEndianBytes(index) + std::string(1, last ? '\1' : '\0');
        std::string opened;
        ASSERT_TRUE(gcmOpen(key, nonceFor(encrypted, index), aad, encrypted.substr(offset, length),
                            encrypted.substr(offset + length, tag), opened))
            << index;
        EXPECT_TRUE(opened == plain.substr(index * chunk, length)) << index;
    }
    // The last-chunk byte really is authenticated.
    const std::size_t lastOffset = header + 2 * (chunk + tag);
    std::string opened;
    // The loop opened this same chunk with the byte set to 1; here only that byte differs, so
    // nothing else can cause the failure.
    EXPECT_FALSE(gcmOpen(key, nonceFor(encrypted, 2), fields + bigEndianBytes(2) + std::string(1, '\0'),
                         encrypted.substr(lastOffset, 5), encrypted.substr(lastOffset + 5, tag), opened));
}

// GCM must not use a nonce twice with one key: two texts encrypted that way give away their XOR.
// The key and the content are the same here, so only a new base can make the results differ.
TEST_F(TarnCipherTest, DrawsAFreshNonceBaseForEveryFile)
{
    const std::string plain = sampleBytes(1000);
    const std::string first = encrypt(plain, "first");
    const std::string second = encrypt(plain, "second");
    EXPECT_NE(first.substr(20, 12), second.substr(20, 12));
    EXPECT_NE(first.substr(header), second.substr(header));
}

TEST_F(TarnCipherTest, RefusesToWriteOverItsOwnInput)
{
    const std::string plain = sampleBytes(5000);
    const std::string encrypted = encrypt(plain, "plain");
    const std::string plainPath = dir.path("plain").string();
    const std::string encryptedPath = dir.path("plain.tarn").string();

    EXPECT_FALSE(TarnCipher::encryptFile(plainPath, plainPath, key, &error));
    EXPECT_EQ(error, "the output is the input file itself (" + plainPath + ")");
    EXPECT_FALSE(TarnCipher::decryptFile(encryptedPath, encryptedPath, key, &error));
    EXPECT_EQ(error, "the output is the input file itself (" + encryptedPath + ")");
    // Beyond the error, both files must be unchanged, so the refusal has to come before the output
    // is opened and emptied.
    EXPECT_TRUE(readFile(plainPath) == plain);
    EXPECT_TRUE(readFile(encryptedPath) == encrypted);
}

TEST(TarnCipherKeyFile, ReadsSixtyFourHexadecimalDigitsWithWhiteSpaceAround)
{
    ScratchDir dir;
    // Holds digits in both cases, so the expected bytes cover upper-case as well as lower-case
    // letters.
    const std::string digits = "00112233445566778899aabbccddeeff0123456789ABCDEFfedcba9876543210";
    const std::vector<unsigned char> expected
        = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
           0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    const struct {
        const char* name;
        std::string content;
    } accepted[] = {
        {"bare", digits},
        {"with a line end", digits + "\n"},
        {"with white space around", " \t\r\n" + digits + "\r\n\n  "},
    };
    for (const auto& c : accepted) {
        const std::string path = dir.write("key", c.content);
        TarnCipher::Key key;
        std::string error;
        ASSERT_TRUE(TarnCipher::loadKeyFile(path, key, &error)) << c.name << ": " << error;
        EXPECT_EQ(std::vector<unsigned char>(key.bytes, key.bytes + TarnCipher::keySize), expected) << c.name;
    }

    // Near misses of the accepted forms. White space may surround the digits but not split them,
    // and not without limit: the last entry would be a valid key but for its 5000 leading spaces.
    const struct {
        const char* name;
        std::string content;
    } refused[] = {
        {"empty", ""},
        {"only white space", " \n"},
        {"one digit short", digits.substr(1)},
        {"one digit over", digits + "0"},
        {"a letter that is no digit", "g" + digits.substr(1)},
        {"white space inside", digits.substr(0, 32) + " " + digits.substr(32)},
        {"two keys", digits + "\n" + digits + "\n"},
        {"a prefix", "0x" + digits},
        {"far too long", std::string(5000, ' ') + digits},
    };
    for (const auto& c : refused) {
        const std::string path = dir.write("key", c.content);
        TarnCipher::Key key;
        std::string error;
        EXPECT_FALSE(TarnCipher::loadKeyFile(path, key, &error)) << c.name;
        EXPECT_EQ(error, "the key file does not hold a key of 64 hexadecimal digits (" + path + ")") << c.name;
    }

    TarnCipher::Key key;
    std::string error;
    EXPECT_FALSE(TarnCipher::loadKeyFile(dir.path("missing.key").string(), key, &error));
    // A file that cannot be opened gets a message of its own with the system's reason, so it is
    // not mistaken for a bad key.
    EXPECT_EQ(error, "cannot open the key file " + dir.path("missing.key").string() + ": No such file or directory");
}

TEST(TarnCipherKeyFile, MakesAPrivateKeyFileAndNeverReplacesOne)
{
    ScratchDir dir;
    const std::string path = dir.path("config/fenwhist/tarndecrypt.key").string();
    std::string error;
    ASSERT_TRUE(TarnCipher::createKeyFile(path, &error)) << error;

    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Only the owner may read or write the key, and only the owner may enter the folder created
    // for it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.path("config/fenwhist").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    const std::string content = readFile(path);
    EXPECT_EQ(content.size(), 65u);
    // The first 64 characters are lower-case digits and the 65th is not one; loading the file next
    // shows that it is accepted as white space.
    EXPECT_EQ(content.find_first_not_of("0123456789abcdef"), 64u);
    TarnCipher::Key key;
    EXPECT_TRUE(TarnCipher::loadKeyFile(path, key, &error)) << error;

    EXPECT_FALSE(TarnCipher::createKeyFile(path, &error));
    EXPECT_EQ(error, "a file of that name already exists (" + path + ")");
    EXPECT_EQ(readFile(path), content);
    // One entry in the folder: the refused second attempt left no partly written file beside the
    // key.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("config/fenwhist")),
                            std::filesystem::directory_iterator()),
              1);

    const std::string other = dir.path("other.key").string();
    ASSERT_TRUE(TarnCipher::createKeyFile(other, &error)) << error;
    // Two keys made one after the other must differ, which a fixed or repeated key would not.
    EXPECT_NE(readFile(other), content);
}
