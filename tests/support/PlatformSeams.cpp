#include "tests/support/PlatformSeams.h"

#include "cache/base/PlatformNative.h"

#include <QCoreApplication>

#include <memory>
#include <mutex>

namespace Catraca::Platform {

namespace {

QString &TestFolder()
{
    static QString folder;
    return folder;
}

// The journal writes on a thread of its own, so the hook is read there while
// a test sets it here. A call keeps the hook it started with, even when a
// test replaces it meanwhile; a hook called from two threads guards its own
// state.
std::mutex hookMutex;
std::shared_ptr<const FaultHook> currentHook;

}  // namespace

void SetFaultHookForTests(FaultHook hook)
{
    auto shared = hook ? std::make_shared<const FaultHook>(std::move(hook)) : nullptr;
    const std::lock_guard lock(hookMutex);
    currentHook = std::move(shared);
}

void SetProgramFolderForTests(const QString &folder)
{
    TestFolder() = folder;
}

QString ProgramFolder()
{
    const QString folder = TestFolder().isEmpty() ? QCoreApplication::applicationDirPath() : TestFolder();
    return Detail::WithSeparator(folder);
}

namespace Detail {

bool FaultInjected(FileOperation operation, const QString &path)
{
    std::shared_ptr<const FaultHook> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = currentHook;
    }
    return hook && (*hook)(operation, path);
}

}  // namespace Detail

}  // namespace Catraca::Platform
