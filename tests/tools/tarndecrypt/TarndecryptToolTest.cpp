#include "DeliveryTestFiles.h"
#include "support/TestMedia.h"
#include "tarndecrypt/TarnCipher.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace {

// These sizes give the offsets into an encrypted file: the header comes first, then the bytes of a
// chunk followed by its tag, and so on for the next chunk.
constexpr std::size_t chunk = TarnCipher::chunkSize;
constexpr std::size_t header = TarnCipher::headerSize;
constexpr std::size_t tag = TarnCipher::tagSize;

using Environment = std::map<std::string, std::string>;

// A status of -1 stands for a child that could not be started or did not exit by itself, so it
// cannot be confused with the exit codes 0, 1 and 2 the tests expect.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Starts `words` with our environment, except that HOME and XDG_CONFIG_HOME
// come only from `environment`: the tools must never read the real user's
// configuration or key.
pid_t spawn(std::vector<std::string> words, const Environment& environment, const std::string& out,
            const std::string& err)
{
    std::vector<std::string> entries;
    for (char** variable = environ; *variable; ++variable) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: HOME=/x is dropped, while a variable such as MYHOME=/x is kept.
        const std::string entry = *variable;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0)
            entries.push_back(entry);
    }
    // Added after the filter, so a variable left out of `environment` is really unset in the
    // child. The case without XDG_CONFIG_HOME depends on that.
    for (const auto& [name, value] : environment)
        entries.push_back(name + "=" + value);
    // The pointers refer to the text inside `entries`, so they are taken after its last push_back:
    // a vector that grows moves its strings, which would leave earlier pointers dangling. Both
    // arrays need a null pointer at the end.
    std::vector<char*> envp;
    for (std::string& entry : entries)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // argv takes writable char pointers, which is why `words` is passed by value and not as a
    // const reference.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so a child that tries to read it gets an end of file at once and
    // does not wait for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // posix_spawn returns its error number and leaves the pid unspecified on failure, hence the
    // reset to -1. It takes argv[0] as a path and does not search PATH.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The caller must wait for a positive pid, or the ended child stays behind as a zombie.
    return pid;
}

// Runs a command to its end. The streams go to files and not through pipes, so a child that writes
// a lot cannot block on a full pipe while this function is waiting for it.
Outcome run(const std::vector<std::string>& words, const Environment& environment)
{
    // Outside the scratch folders the tests watch for stray files.
    ScratchDir streams;
    const std::string out = streams.path("out").string();
    const std::string err = streams.path("err").string();
    Outcome outcome;
    const pid_t pid = spawn(words, environment, out, err);
    int status = 0;
    // WEXITSTATUS has a meaning only for a child that exited normally; one ended by a signal keeps
    // the status -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = readFile(out);
    outcome.err = readFile(err);
    return outcome;
}

// Every file and folder under `root`, with the size of each file.
std::map<std::string, std::uintmax_t> treeOf(const std::filesystem::path& root)
{
    // A folder is recorded with 0, just like an empty file. Contents are not compared, so an
    // overwrite of the same length needs a check of its own, such as rereading existingOutput.
    std::map<std::string, std::uintmax_t> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        tree[entry.path().string()] = entry.is_regular_file() ? entry.file_size() : 0;
    return tree;
}

// Works on a copy, so the caller's bytes stay intact for the next case. Flipping the lowest bit
// always changes the byte, and at() throws when the position lies beyond the end.
std::string flipped(std::string bytes, std::size_t at)
{
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x01);
    return bytes;
}

// Provides a key, a sample encrypted with it and an earlier output. A fatal failure in SetUp keeps
// the test body from running, so the tests can take all of these for granted.
class TarndecryptTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The key goes through a file because it is needed twice: the child finds it through
        // XDG_CONFIG_HOME, and the test loads the same key to encrypt the sample.
        ASSERT_TRUE(TarnCipher::createKeyFile(defaultKeyPath, &error)) << error;
        ASSERT_TRUE(TarnCipher::loadKeyFile(defaultKeyPath, key, &error)) << error;
        writeBytes(plainPath, plain);
        ASSERT_TRUE(TarnCipher::encryptFile(plainPath, encryptedPath, key, &error)) << error;
        encrypted = readFile(encryptedPath);
        writeBytes(existingOutput, existingContent);
    }

    Environment environment() const { return {{"HOME", home}, {"XDG_CONFIG_HOME", config}}; }

    Outcome tarndecrypt(const std::string& in, const std::string& out, const Environment& environment)
    {
        return run({TARNDECRYPT_PATH, "-in:" + in, "-out:" + out}, environment);
    }

    // Runs tarndecrypt on `input` towards a new file and over an existing
    // one: both must fail with exactly `line` on standard output and leave
    // every file as it was.
    void expectRefused(const std::string& input, const std::string& line, const Environment& environment)
    {
        // Taken after the caller has written its input, so that the damaged file counts as part of
        // the unchanged state.
        const auto before = treeOf(dir.path(""));
        for (const std::string& out : {outFolder + "/new.bin", existingOutput}) {
            const Outcome outcome = tarndecrypt(input, out, environment);
            EXPECT_EQ(outcome.status, 1) << out;
            EXPECT_EQ(outcome.out, line + "\n") << out;
        }
        EXPECT_EQ(treeOf(dir.path("")), before);
        EXPECT_EQ(readFile(existingOutput), existingContent);
    }

    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    ScratchDir dir;
    const std::string home = dir.path("home").string();
    const std::string config = dir.path("config").string();
    const std::string defaultKeyPath = config + "/fenwhist/tarndecrypt.key";
    const std::string plainPath = dir.path("in/delivery.mov").string();
    const std::string encryptedPath = dir.path("in/delivery.mov.tarn").string();
    const std::string outFolder = dir.path("out").string();
    const std::string existingOutput = outFolder + "/existing.bin";
    const std::string existingContent = "decrypted by an earlier run\n";
    // Three chunks, the last one short.
    const std::string plain = sampleBytes(2 * chunk + 100);
    // The whole encrypted sample in memory, from which the damaged variants are cut.
    std::string encrypted;
    TarnCipher::Key key;
    std::string error;
};

} // namespace

TEST_F(TarndecryptTest, FindsTheKeyWhereTheSettingOrTheConfigFolderSays)
{
    const std::string keyText = readFile(defaultKeyPath);
    const struct {
        const char* name;
        Environment environment;
        std::string setting; // none when empty
        std::string keyPath;
    } cases[] = {
        {"the config folder's key", environment(), "", defaultKeyPath},
        {"~/.config without XDG_CONFIG_HOME", {{"HOME", home}}, "", home + "/.config/fenwhist/tarndecrypt.key"},
        {"a setting with an absolute path",
         {{"HOME", home}, {"XDG_CONFIG_HOME", dir.path("config-absolute").string()}},
         dir.path("elsewhere/delivery.key").string(),
         dir.path("elsewhere/delivery.key").string()},
        {"a setting in the home folder",
         {{"HOME", home}, {"XDG_CONFIG_HOME", dir.path("config-home").string()}},
         "~/keys/delivery.key",
         home + "/keys/delivery.key"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string configFolder
            = c.environment.count("XDG_CONFIG_HOME") ? c.environment.at("XDG_CONFIG_HOME") : home + "/.config";
        if (!c.setting.empty()) {
            writeBytes(configFolder + "/fenwhist/com.fenwhist.tarnapp.conf",
                       "[General]\nTARNDecryptKeyFile=" + c.setting + "\n");
            // A key of the default place that does not fit: the setting must win.
            ASSERT_TRUE(TarnCipher::createKeyFile(configFolder + "/fenwhist/tarndecrypt.key", &error)) << error;
        }
        if (c.keyPath != defaultKeyPath) {
            writeBytes(c.keyPath, keyText);
            ASSERT_EQ(::chmod(c.keyPath.c_str(), 0600), 0);
        }

        const std::string out = outFolder + "/" + std::to_string(++number) + ".bin";
        const std::string reversed = outFolder + "/" + std::to_string(number) + "-reversed.bin";
        const Outcome outcome = tarndecrypt(encryptedPath, out, c.environment);
        EXPECT_EQ(outcome.status, 0) << outcome.out;
        EXPECT_EQ(outcome.out, "");
        EXPECT_TRUE(readFile(out) == plain);
        const Outcome reversedOutcome
            = run({TARNDECRYPT_PATH, "-out:" + reversed, "-in:" + encryptedPath}, c.environment);
        EXPECT_EQ(reversedOutcome.status, 0) << reversedOutcome.out;
        EXPECT_TRUE(readFile(reversed) == plain);
    }
}

TEST_F(TarndecryptTest, RefusesDamagedOrForeignFilesAndWritesNothing)
{
    const std::string otherKeyPath = dir.path("other.key").string();
    TarnCipher::Key otherKey;
    // A second well-formed key, so that the refusal comes from a key that does not match and not
    // from a malformed one.
    ASSERT_TRUE(TarnCipher::createKeyFile(otherKeyPath, &error)) << error;
    ASSERT_TRUE(TarnCipher::loadKeyFile(otherKeyPath, otherKey, &error)) << error;
    const std::string underOtherKey = dir.path("other.tarn").string();
    ASSERT_TRUE(TarnCipher::encryptFile(plainPath, underOtherKey, otherKey, &error)) << error;

    const std::string& e = encrypted;
    // The distance from one chunk to the next. The second chunk starts at header + stride, so
    // header + stride + 5 is its sixth byte, while header + chunk + 3 falls on the fourth byte of
    // the first chunk's tag.
    const std::size_t stride = chunk + tag;
    const std::string authentication = "authentication failed: wrong key or tampered data";
    const std::string truncated = "the file is truncated";
    const std::string foreign = "the file is not an encrypted delivery";
    // The magic decides between the first reasons: an empty file lacks it and is foreign, whereas
    // 30 bytes of a real file still have it and count as truncated. A cut at header + 2 * stride
    // leaves two intact chunks with their tags and must be refused all the same.
    const struct {
        const char* name;
        std::string content;
        std::string reason;
    } cases[] = {
        {"another key", readFile(underOtherKey), authentication},
        {"a flipped byte in the magic", flipped(e, 0), foreign},
        {"a flipped byte in the chunk size", flipped(e, 10), authentication},
        {"a flipped byte in the plain length", flipped(e, 19), authentication},
        {"a flipped byte in the nonce base", flipped(e, 25), authentication},
        {"a flipped byte in the header tag", flipped(e, 40), authentication},
        {"a flipped byte in a chunk", flipped(e, header + stride + 5), authentication},
        {"a flipped byte in a chunk's tag", flipped(e, header + chunk + 3), authentication},
        {"a flipped byte in the last tag", flipped(e, e.size() - 1), authentication},
        {"cut inside the header", e.substr(0, 30), truncated},
        {"cut after the header", e.substr(0, header), truncated},
        {"cut inside a chunk", e.substr(0, header + stride + 1000), truncated},
        {"cut at a chunk boundary", e.substr(0, header + 2 * stride), truncated},
        {"two chunks swapped",
         e.substr(0, header) + e.substr(header + stride, stride) + e.substr(header, stride)
             + e.substr(header + 2 * stride),
         authentication},
        {"a byte appended", e + "x", "the file has data after its last chunk"},
        {"a file that is not encrypted", plain, foreign},
        {"an empty file", "", foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir.path("in/damaged.tarn").string();
        writeBytes(input, c.content);
        expectRefused(input, "tarndecrypt: " + c.reason + " (" + input + ")", environment());
    }
}

TEST_F(TarndecryptTest, SaysWhichKeyOrPathItCannotUse)
{
    const std::string empty = dir.path("config-empty").string();
    const std::string malformed = dir.path("config-malformed").string();
    writeBytes(malformed + "/fenwhist/tarndecrypt.key", std::string(63, 'a') + "\n");
    ASSERT_EQ(::chmod((malformed + "/fenwhist/tarndecrypt.key").c_str(), 0600), 0);
    const std::string named = dir.path("config-named").string();
    const std::string missingKey = dir.path("keys/missing.key").string();
    writeBytes(named + "/fenwhist/com.fenwhist.tarnapp.conf", "[General]\nTARNDecryptKeyFile=" + missingKey + "\n");
    const auto configAt = [this](const std::string& folder) {
        return Environment{{"HOME", home}, {"XDG_CONFIG_HOME", folder}};
    };

    const struct {
        const char* name;
        Environment environment;
        std::string in;
        std::string out;
        std::string line;
    } cases[] = {
        {"no key file", configAt(empty), encryptedPath, outFolder + "/new.bin",
         "tarndecrypt: cannot open the key file " + empty + "/fenwhist/tarndecrypt.key: No such file or directory"},
        {"a key file without a key", configAt(malformed), encryptedPath, outFolder + "/new.bin",
         "tarndecrypt: the key file does not hold a key of 64 hexadecimal digits (" + malformed
             + "/fenwhist/tarndecrypt.key)"},
        {"a setting naming a missing key file", configAt(named), encryptedPath, outFolder + "/new.bin",
         "tarndecrypt: cannot open the key file " + missingKey + ": No such file or directory"},
        {"a missing input", environment(), dir.path("in/missing.tarn").string(), outFolder + "/new.bin",
         "tarndecrypt: cannot open " + dir.path("in/missing.tarn").string() + ": No such file or directory"},
        {"a folder as input", environment(), dir.path("in").string(), outFolder + "/new.bin",
         "tarndecrypt: cannot read " + dir.path("in").string() + ": Is a directory"},
        {"an output in a missing folder", environment(), encryptedPath, dir.path("nowhere/new.bin").string(),
         "tarndecrypt: cannot open the folder " + dir.path("nowhere").string() + ": No such file or directory"},
        {"a folder as output", environment(), encryptedPath, outFolder,
         "tarndecrypt: the output is a folder (" + outFolder + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = treeOf(dir.path(""));
        const Outcome outcome = tarndecrypt(c.in, c.out, c.environment);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, c.line + "\n");
        EXPECT_EQ(treeOf(dir.path("")), before);
    }
}

TEST_F(TarndecryptTest, RefusesAKeyFileOthersMayReadOrWriteAndSaysHowToMakeItPrivate)
{
    const std::string privately = "make it yours alone with: chmod 600 " + defaultKeyPath;
    const struct {
        const char* name;
        mode_t mode;
        std::string line; // empty: decrypts
    } cases[] = {
        {"readable by all", 0644,
         "tarndecrypt: the key file " + defaultKeyPath
             + " can be read or written by other users (mode 0644): " + privately},
        {"readable by the group", 0640,
         "tarndecrypt: the key file " + defaultKeyPath
             + " can be read or written by other users (mode 0640): " + privately},
        {"writable by the group", 0620,
         "tarndecrypt: the key file " + defaultKeyPath
             + " can be read or written by other users (mode 0620): " + privately},
        {"writable by all", 0602,
         "tarndecrypt: the key file " + defaultKeyPath
             + " can be read or written by other users (mode 0602): " + privately},
        {"the owner's alone", 0600, ""},
        {"read-only for the owner", 0400, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(defaultKeyPath.c_str(), c.mode), 0);
        if (!c.line.empty()) {
            expectRefused(encryptedPath, c.line, environment());
            continue;
        }
        const Outcome outcome = tarndecrypt(encryptedPath, outFolder + "/private.bin", environment());
        EXPECT_EQ(outcome.status, 0) << outcome.out;
        EXPECT_TRUE(readFile(outFolder + "/private.bin") == plain);
        std::filesystem::remove(outFolder + "/private.bin");
    }
}

TEST_F(TarndecryptTest, RefusesAKeyFileOfAnotherUser)
{
    // Only root can give a file away, and read it afterwards.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the key file to another user";
    ASSERT_EQ(::chown(defaultKeyPath.c_str(), 65534, 65534), 0);
    expectRefused(encryptedPath,
                  "tarndecrypt: the key file " + defaultKeyPath
                      + " belongs to another user (uid 65534): make it yours with: chown root " + defaultKeyPath
                      + "; chmod 600 " + defaultKeyPath,
                  environment());
}

TEST_F(TarndecryptTest, AnswersAWrongCommandLineWithItsUsage)
{
    const std::string in = "-in:" + encryptedPath;
    const std::string out = "-out:" + outFolder + "/new.bin";
    // In order: nothing, a missing output, a repeated output, a repeated input, an option of
    // tarnencrypt, an empty value, an option without its colon, one without its leading dash
    // (substr(1) drops it), and equals signs in place of colons.
    const std::vector<std::string> cases[] = {
        {},
        {in},
        {in, out, "-out:" + outFolder + "/other.bin"},
        {in, in},
        {in, "-key:" + defaultKeyPath},
        {"-in:", out},
        {in, "-out"},
        {in.substr(1), out},
        {"-in=" + encryptedPath, "-out=" + outFolder + "/new.bin"},
    };
    const auto before = treeOf(dir.path(""));
    for (const auto& arguments : cases) {
        std::vector<std::string> words = {TARNDECRYPT_PATH};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const Outcome outcome = run(words, environment());
        // Status 2 sets a wrong command line apart from a failed decryption, which ends with 1.
        EXPECT_EQ(outcome.status, 2) << testing::PrintToString(arguments);
        EXPECT_NE(outcome.out.find("usage: tarndecrypt -in:ENCRYPTED_FILE -out:DECRYPTED_FILE\n"), std::string::npos)
            << outcome.out;
    }
    EXPECT_EQ(treeOf(dir.path("")), before);
}

// The agent may end the tool half-way; what it wrote so far must not be
// mistaken for a delivery, nor replace the file already there.
TEST_F(TarndecryptTest, LeavesNothingBehindWhenKilledHalfWay)
{
    // A named pipe lets the test decide how much input the tool gets, and so hold it in the middle
    // of its work.
    const std::string pipe = dir.path("in/delivery.pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ScratchDir streams;
    const pid_t pid = spawn({TARNDECRYPT_PATH, "-in:" + pipe, "-out:" + existingOutput}, environment(),
                            streams.path("out").string(), streams.path("err").string());
    ASSERT_GT(pid, 0);

    // The write ends only once the tool has taken all but a pipe's buffer of
    // it, that is, once it is past the header and decrypting into its output.
    const auto before = treeOf(dir.path(""));
    // Opened without blocking, so that a tool that ends before it opens the
    // pipe fails the test instead of hanging it.
    int writer = -1;
    // Opening a pipe for writing without blocking fails with ENXIO until some process has it open
    // for reading, so the loop polls until the tool gets there.
    while ((writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO) {
        int status = 0;
        // With WNOHANG, 0 means that the child is still running; any other result ends the test
        // and shows what the tool printed.
        ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0) << readFile(streams.path("out").string());
        ::usleep(1000);
    }
    ASSERT_GE(writer, 0) << std::strerror(errno);
    // Clears O_NONBLOCK again, so that the writes below wait for room in the pipe and do not fail
    // with EAGAIN.
    ASSERT_EQ(::fcntl(writer, F_SETFL, 0), 0);
    // The header and the first two chunks with their tags. The short third chunk is held back, so
    // the tool cannot finish.
    const std::size_t part = header + 2 * (chunk + tag);
    // If the tool ends early, a write then fails with EPIPE, and the test can report it; by
    // default the signal would end the test program.
    const sighandler_t previous = ::signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    while (written < part) {
        const ssize_t put = ::write(writer, encrypted.data() + written, part - written);
        if (put <= 0)
            break;
        written += std::size_t(put);
    }
    ::signal(SIGPIPE, previous);
    EXPECT_EQ(written, part) << readFile(streams.path("out").string());

    ::kill(pid, SIGKILL);
    int status = 0;
    // The writing end is closed only after the tool is gone. An earlier close would show the tool
    // an end of file, and it could exit by itself before the signal arrives.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ::close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the tool ended before it was killed";
    // SIGKILL cannot be caught, so the tool had no chance to clean up: equal trees mean that its
    // partial output had no name in the scratch folder.
    EXPECT_EQ(treeOf(dir.path("")), before);
    EXPECT_EQ(readFile(existingOutput), existingContent);
}

TEST_F(TarndecryptTest, TarnencryptMakesFilesTarndecryptReads)
{
    // Without -key, a key is made where tarndecrypt will look for it.
    const Environment fresh = {{"HOME", home}, {"XDG_CONFIG_HOME", dir.path("config-fresh").string()}};
    const std::string made = dir.path("config-fresh/fenwhist/tarndecrypt.key").string();
    const std::string viaDefault = dir.path("in/default.tarn").string();
    const Outcome encrypting = run({TARNENCRYPT_PATH, "-in:" + plainPath, "-out:" + viaDefault}, fresh);
    ASSERT_EQ(encrypting.status, 0) << encrypting.err;
    struct stat status {};
    ASSERT_EQ(::stat(made.c_str(), &status), 0);
    // Only the owner may read or write the new key; the mask removes the file type bits from the
    // mode.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const Outcome decrypting = tarndecrypt(viaDefault, outFolder + "/default.bin", fresh);
    EXPECT_EQ(decrypting.status, 0) << decrypting.out;
    EXPECT_TRUE(readFile(outFolder + "/default.bin") == plain);

    // With -key, that key file.
    const std::string viaKey = dir.path("in/key.tarn").string();
    // The environment is still `fresh`, whose default key is a different one. Decrypting with the
    // fixture's key below thus proves that -key was used.
    const Outcome keyed
        = run({TARNENCRYPT_PATH, "-key:" + defaultKeyPath, "-in:" + plainPath, "-out:" + viaKey}, fresh);
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    ASSERT_TRUE(TarnCipher::decryptFile(viaKey, outFolder + "/key.bin", key, &error)) << error;
    EXPECT_TRUE(readFile(outFolder + "/key.bin") == plain);
}
