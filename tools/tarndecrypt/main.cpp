// tarndecrypt -in:ENCRYPTED -out:DECRYPTED
//
// Decrypts one delivery for the agent, with the key from the key file (see
// DecryptKeyLocation.h), which must be the user's own and private to the user
// (a key file others may read or write is refused with the chmod that fixes
// it); the key never comes from the command line, where other users could
// read it. The agent shows what comes on standard output
// as the failure, so every failure is one line there. Exit status: 0 when the
// output is written, 1 when it is not (no output is left behind then), 2 for
// a wrong command line; --help prints the usage and ends with 0.

#include "tarndecrypt/DecryptKeyLocation.h"
#include "tarndecrypt/TarnCipher.h"

#include <QFile>

#include <cstdio>
#include <string>

namespace {

// "Usage:" as every program answers --help; "usage:" after a problem.
void printUsage(const char* heading = "Usage")
{
    std::printf("%s: tarndecrypt -in:ENCRYPTED_FILE -out:DECRYPTED_FILE\n"
                "Decrypts one Tarn delivery, as the agent does for an encrypted one.\n"
                "The key is read from the file the TARNDecryptKeyFile setting of com.fenwhist.tarnapp names,\n"
                "or else from %s.\n"
                "The key file must be yours and private to you (chmod 600).\n",
                heading, qUtf8Printable(defaultDecryptKeyFilePath()));
}

void usage(const char* problem)
{
    std::printf("tarndecrypt: %s\n", problem);
    printUsage("usage");
}

// A path holding a line break must not split the one-line message.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r')
            c = ' ';
    return text;
}

int failure(const std::string& message)
{
    std::printf("tarndecrypt: %s\n", oneLine(message).c_str());
    return 1;
}

bool takeArgument(const std::string& argument, const std::string& prefix, std::string& value)
{
    if (argument.rfind(prefix, 0) != 0 || !value.empty())
        return false;
    value = argument.substr(prefix.size());
    return !value.empty();
}

} // namespace

int main(int argc, char** argv)
{
    std::string in;
    std::string out;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        printUsage();
        return 0;
    }
    if (argc != 3) {
        usage("expected two arguments, -in:PATH and -out:PATH");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (!takeArgument(argument, "-in:", in) && !takeArgument(argument, "-out:", out)) {
            usage(("unexpected argument \"" + oneLine(argument) + "\"").c_str());
            return 2;
        }
    }

    const std::string keyPath = QFile::encodeName(decryptKeyFilePath()).toStdString();
    TarnCipher::Key key;
    std::string error;
    if (!TarnCipher::loadKeyFile(keyPath, key, &error, TarnCipher::KeyFileAccess::OwnerOnly)
        || !TarnCipher::decryptFile(in, out, key, &error))
        return failure(error);
    return 0;
}
