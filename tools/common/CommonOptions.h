#pragma once

#include <QString>

// The options every Qt front end takes, as parsed by CommonOptionParser; a
// front end's own options extend them.
struct CommonOptions {
    // The exit status of a usage error, whatever the front end.
    static constexpr int exitUsage = 2;

    QString host; // HOST[:PORT]; empty: the user's "tarnHost"
    bool https = false;
    bool json = false;
    bool help = false;
};
