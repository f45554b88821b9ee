// tarnencrypt -in:FILE -out:ENCRYPTED [-key:KEY_FILE]
//
// Encrypts a file as a delivery, for tests and benchmarks. Without -key it
// uses the decrypt tool's key file (see DecryptKeyLocation.h) and makes one
// there when there is none, so that tarndecrypt run with the same
// environment decrypts the result. Errors go to standard error. Exit status:
// 0 when the output is written, 1 when it is not, 2 for a wrong command line.

#include "tarndecrypt/DecryptKeyLocation.h"
#include "tarndecrypt/TarnCipher.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

bool takeArgument(const std::string& argument, const std::string& prefix, std::string& value)
{
    if (argument.rfind(prefix, 0) != 0 || !value.empty())
        return false;
    value = argument.substr(prefix.size());
    return !value.empty();
}

int failure(const std::string& message)
{
    std::fprintf(stderr, "tarnencrypt: %s\n", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string in;
    std::string out;
    std::string keyPath;
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf("Usage: tarnencrypt -in:FILE -out:ENCRYPTED_FILE [-key:KEY_FILE]\n"
                    "Encrypts a file as the service encrypts a delivery, for the stand-in and for tests.\n"
                    "Without -key: the agent's key file, made (chmod 600) when there is none.\n");
        return 0;
    }
    bool understood = argc == 3 || argc == 4;
    for (int i = 1; understood && i < argc; ++i) {
        const std::string argument = argv[i];
        understood = takeArgument(argument, "-in:", in) || takeArgument(argument, "-out:", out)
            || takeArgument(argument, "-key:", keyPath);
    }
    if (!understood || in.empty() || out.empty()) {
        std::fprintf(stderr, "usage: tarnencrypt -in:FILE -out:ENCRYPTED_FILE [-key:KEY_FILE]\n");
        return 2;
    }

    std::string error;
    if (keyPath.empty()) {
        keyPath = QFile::encodeName(decryptKeyFilePath()).toStdString();
        struct stat status {};
        if (::stat(keyPath.c_str(), &status) != 0 && errno == ENOENT) {
            if (TarnCipher::createKeyFile(keyPath, &error))
                std::fprintf(stderr, "tarnencrypt: made a new key file, %s\n", keyPath.c_str());
            // Another process making the key at the same moment is as good as making it here.
            else if (::stat(keyPath.c_str(), &status) != 0)
                return failure(error);
        }
    }
    TarnCipher::Key key;
    if (!TarnCipher::loadKeyFile(keyPath, key, &error) || !TarnCipher::encryptFile(in, out, key, &error))
        return failure(error);
    return 0;
}
