#pragma once

#include "transfer/fasp/FileStats.h"
#include "transfer/fasp/JobStats.h"

#include <memory>

namespace Aspera::FaspManager {

// The events a job reports, with their codes.
enum EventCode {
    FileStopEvent = 4,
    ProgressEvent = 5,
    RateModificationEvent = 6,
    SessionErrorEvent = 7,
    SessionStartEvent = 8,
    SessionStopEvent = 9,
};
// The session error code of a job ended by a cancel that was asked for.
constexpr quint32 userCancelledErrorCode = 28;

// What a job calls back with each event, on the engine's own thread.
class Callback {
public:
    virtual ~Callback() = default;
    virtual void operator()(int eventCode, const JobStats& job, const FileStats& file) = 0;
};

// A callback bound to an operation of an object it owns.
template <typename T> class CallbackFunctor : public Callback {
public:
    using Method = void (T::*)(int, const JobStats&, const FileStats&);
    CallbackFunctor(std::shared_ptr<T> object, Method method)
        : m_object(std::move(object))
        , m_method(method)
    {
    }
    void operator()(int eventCode, const JobStats& job, const FileStats& file) override
    {
        ((*m_object).*m_method)(eventCode, job, file);
    }

private:
    std::shared_ptr<T> m_object;
    Method m_method;
};

} // namespace Aspera::FaspManager
