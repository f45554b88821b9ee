#pragma once

#include <QString>

#include <optional>

// The agent token of a run, read from a file (or standard input) rather than
// the command line, whose words every local user can read in the process
// list. The file is a regular file of at most `sizeLimit` bytes, the user's
// alone (no permission bits for the group or others: a token others can read
// is a session they can take over), holding one line; the token is that line
// without the white space around it. Standard input ("-") may be a pipe or a
// terminal, and is read to its end.
class TokenFile {
public:
    static constexpr qint64 sizeLimit = 4096;

    // The token, or nothing with `error` set to why not (naming the file,
    // never the content).
    static std::optional<QString> read(const QString& path, QString* error);
};
