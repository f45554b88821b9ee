#pragma once

#include <QString>

namespace Aspera::FaspManager {

// The figures of the job's file at the moment of an event.
struct FileStats {
    QString name;
    quint64 size = 0;
    quint64 writtenBytes = 0;
};

} // namespace Aspera::FaspManager
