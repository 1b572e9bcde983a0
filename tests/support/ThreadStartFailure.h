#pragma once
#include "StoppableThread.h"
#include "XnStatusCodes.h"

namespace testsupport {

// While it lives, every StoppableThread's Start fails as when the system cannot make another
// thread: Start still returns 0 and the thread is not running.
class ThreadStartFailure {
public:
    ThreadStartFailure() { StoppableThread::SetCreateThread(&Refuse); }
    ~ThreadStartFailure() { StoppableThread::SetCreateThread(nullptr); }
    ThreadStartFailure(const ThreadStartFailure&) = delete;
    ThreadStartFailure& operator=(const ThreadStartFailure&) = delete;

private:
    static XnStatus Refuse(XN_THREAD_PROC_PROTO, XN_THREAD_PARAM, XN_THREAD_HANDLE* handle) {
        *handle = nullptr;
        return XN_STATUS_OS_THREAD_CREATION_FAILED;
    }
};

}  // namespace testsupport
