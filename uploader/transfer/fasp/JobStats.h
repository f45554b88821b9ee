#pragma once

#include <QString>

namespace Aspera::FaspManager {

// A job's figures at the moment of an event.
struct JobStats {
    enum State { Pending = 0, Running = 1, Paused = 2, Completed = 3, Failed = 4, Cancelled = 5 };

    QString jobId;
    int state = Pending;
    QString sourcePath;
    QString destinationPath;
    quint64 elapsedMilliseconds = 0;
    // Bytes of the destination file in place, resumed bytes included.
    quint64 writtenBytes = 0;
    quint32 measuredLinkRateKbps = 0;
    // Bytes this job put on the wire, from the engine's own count.
    quint64 transferredBytes = 0;
    quint32 sessionErrorCode = 0;
    QString errorDescription;
};

} // namespace Aspera::FaspManager
