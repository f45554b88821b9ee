#pragma once

#include <QString>

namespace Aspera::FaspManager {

// How a job moves its data. Rates are in kilobits per second.
struct XferParams {
    enum RatePolicy { Fixed = 0, High = 1, Fair = 2, Low = 3 };
    enum ResumeCheck { ResumeOff = 0, ResumeAttributes = 1, ResumeSparseChecksum = 2, ResumeFullChecksum = 3 };

    quint64 targetRateKbps = 10000;
    // Recorded in the job; the engine has no lower bound on its rate.
    quint64 minimumRateKbps = 0;
    bool encryption = true;
    // Recorded in the job; the engine shares the link as TCP does.
    int ratePolicy = Fair;
    bool createDirectory = false;
    int resumeCheck = ResumeFullChecksum;
    // Recorded in the job; the engine has no use for it.
    QString cookie;
    // A job that neither sends nor receives for this long fails (an error
    // event), so that a stalled server is resumed rather than waited on.
    int ioTimeoutSeconds = 60;
    // Where the engine finds the certificates it trusts for the encrypted
    // leg: a PEM file; empty for the system's.
    QString trustedCertificates;
};

} // namespace Aspera::FaspManager
