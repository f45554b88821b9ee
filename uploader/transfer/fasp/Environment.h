#pragma once

#include <QString>

namespace Aspera::FaspManager {

// Where the transfer engine's programs are looked for. The path names the
// place of the vendor's `ascp`: its folder (the shared-support folder) is
// searched first for the engine's own programs (`rsync`, and `stunnel` for
// the encrypted leg), so that a site can put its own there; then the
// system's PATH. Thread-safe.
class Environment {
public:
    static void SetFasp2AscpPath(const QString& path);
    static QString Fasp2AscpPath();

    // The engine program called `name`: the shared-support folder's, else
    // the system's; empty when neither is there.
    static QString engineProgram(const QString& name);
};

} // namespace Aspera::FaspManager
