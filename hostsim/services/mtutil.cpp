/*
 * Builds the table of locks, thread groups, per-thread values and read-write locks that a module
 * calls through LWMTUtilFuncs. The ids it hands out are addresses cast to the host's types, so an
 * id is good only while its object lives. A group is created, given threads, begun, synced and
 * then destroyed, in that order. A started thread points currentState at its own ThreadState,
 * which is how calls that take no id find their thread. The MultiThreading constructor puts the
 * functions in the table, and EvaluatingThread lends the calling thread another index for a while.
 */
#include "hostsim/services/mtutil.h"

#include "hostsim/services/hostcalls.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace hostsim {

namespace {

// These names go with the members of LWMTUtilFuncs by position, so a new one belongs at the
// member's own place. The static_assert below compares only the total length and would not notice
// two names swapped.
const char *const mtMembers[] = {
    "create",
    "destroy",
    "lock",
    "unlock",
    "groupCreate",
    "groupDestroy",
    "groupLockMutex",
    "groupUnlockMutex",
    "groupAddThread",
    "groupGetThreadID",
    "groupGetThreadCount",
    "groupRun",
    "groupBegin",
    "groupSync",
    "groupAbort",
    "groupKill",
    "groupIsDone",
    "groupIsAborted",
    "groupThreadResult",
    "threadGetID",
    "threadSetData",
    "threadGetData",
    "threadGetArg",
    "threadGetArgByID",
    "threadGetIndex",
    "threadGetIndexByID",
    "threadGetThreadCount",
    "threadGetGroupID",
    "threadCheckAbort",
    "threadCheckAbortByID",
    "threadSleep",
    "threadSetArg",
    "threadSetIndex",
    "groupWait",
    "rwlockCreate",
    "rwlockDestroy",
    "rwlockReadLock",
    "rwlockReadLockTimeout",
    "rwlockReadUnlock",
    "rwlockWriteLock",
    "rwlockWriteUnlock",
    "rwlockWriteToReadLock",
};

// Recursive, as a host's critical sections are: a module that takes a lock
// it holds goes on.
struct MutexSet {
    std::recursive_mutex locks[LWMT_LOCKS];

    // Id 0 has a lock to itself; other ids wrap onto locks 1 to 128, so LWMT_LOCKS must be at
    // least 129. Id 128 gives 1 + 127 = 128, and id 129 gives 1 + (128 & 127) = 1, the same lock
    // as id 1. The unsigned cast keeps negative ids in range too: -1 lands on 127.
    std::recursive_mutex &at(int id) {
        return locks[id == 0 ? 0 : 1 + ((unsigned(id) - 1) & 127u)];
    }
};

struct Group;

// What a thread id points at: a group's thread, or any other thread's own.
struct ThreadState {
    Group *group = nullptr;
    int index = 0;
    // Points into the thread's argCopy when groupAddThread copied the argument, else at the
    // caller's own memory, which must then outlive the run.
    void *arg = nullptr;
    void *data = nullptr;
};

struct GroupThread {
    ThreadState state;
    LWMTThreadFunc *func = nullptr;
    std::vector<unsigned char> argCopy;
    int result = 0;
    // Atomic because groupIsDone reads it without a lock. It is set after result is written, so
    // whoever sees it true can also read the result.
    std::atomic<bool> done{false};
    std::thread thread;
};

// Threads are held by pointer, so a ThreadState keeps its address, and with it its id, when the
// vector grows. finish and finished serve groupWait alone; groupSync joins the threads instead.
struct Group {
    int capacity = 0;
    std::vector<std::unique_ptr<GroupThread>> threads;
    std::atomic<bool> aborted{false};
    MutexSet locks;
    std::mutex finish;
    std::condition_variable finished;
};

// Gives a thread outside every group its own index, argument and data, which start as zero and
// null and end with the thread.
thread_local ThreadState ownState;
thread_local ThreadState *currentState = nullptr;

// Inside a group's thread function this is the group's record of the thread, elsewhere the
// thread's own. The answer differs per thread, so the reference should not be handed to another
// one.
ThreadState &current() {
    return currentState != nullptr ? *currentState : ownState;
}

ThreadState *stateOf(LWMTThreadID id) {
    return reinterpret_cast<ThreadState *>(id);
}

Group *groupOf(LWMTGroupID id) {
    return reinterpret_cast<Group *>(id);
}

LWMTUtilID mtCreate() {
    return reinterpret_cast<LWMTUtilID>(new MutexSet);
}

void mtDestroy(LWMTUtilID set) {
    delete reinterpret_cast<MutexSet *>(set);
}

// Blocks while another thread holds the lock. The result tells only whether there was a set: 0
// means null and nothing locked.
int mtLock(LWMTUtilID set, int id) {
    if (set == nullptr) {
        return 0;
    }
    reinterpret_cast<MutexSet *>(set)->at(id).lock();
    return 1;
}

// Must run on the thread that locked, once for each lock call, as std::recursive_mutex demands.
// Ids that wrap onto one lock add to the same count.
int mtUnlock(LWMTUtilID set, int id) {
    if (set == nullptr) {
        return 0;
    }
    reinterpret_cast<MutexSet *>(set)->at(id).unlock();
    return 1;
}

// The count is an upper limit, not a number of threads started: groupAddThread fills the places
// and refuses more.
LWMTGroupID groupCreate(int count) {
    if (count <= 0) {
        return nullptr;
    }
    Group *group = new Group;
    group->capacity = count;
    return reinterpret_cast<LWMTGroupID>(group);
}

// Joining makes a thread no longer joinable, so a second sync does nothing and a later groupBegin
// may start the thread again. Threads never begun are passed over. A thread of the group must not
// call this, since it would be joining itself.
void groupSyncOf(Group &group) {
    for (auto &thread : group.threads) {
        if (thread->thread.joinable()) {
            thread->thread.join();
        }
    }
}

void groupDestroy(LWMTGroupID id) {
    if (Group *group = groupOf(id)) {
        // The flag only asks: a thread function that does not poll threadCheckAbort runs to its
        // end, and the join below waits for it. The group may be deleted only after that, as its
        // threads use it until they return.
        group->aborted = true;
        groupSyncOf(*group);
        delete group;
    }
}

int groupLockMutex(LWMTGroupID id, int lock) {
    if (id == nullptr) {
        return 0;
    }
    groupOf(id)->locks.at(lock).lock();
    return 1;
}

int groupUnlockMutex(LWMTGroupID id, int lock) {
    if (id == nullptr) {
        return 0;
    }
    groupOf(id)->locks.at(lock).unlock();
    return 1;
}

// Returns the new thread's id, or null when the group is full or the group or function is null.
// The thread does not start here; groupBegin does that.
LWMTThreadID groupAddThread(LWMTGroupID id, LWMTThreadFunc *func, int argSize, void *arg) {
    Group *group = groupOf(id);
    if (group == nullptr || func == nullptr || int(group->threads.size()) >= group->capacity) {
        return nullptr;
    }
    auto thread = std::make_unique<GroupThread>();
    thread->state.group = group;
    thread->state.index = int(group->threads.size());
    thread->func = func;
    // With a size, the bytes are copied, so the caller may reuse or free its argument at once.
    // With size 0 the pointer itself is passed on.
    if (argSize > 0 && arg != nullptr) {
        const unsigned char *bytes = static_cast<const unsigned char *>(arg);
        thread->argCopy.assign(bytes, bytes + argSize);
        thread->state.arg = thread->argCopy.data();
    } else {
        thread->state.arg = arg;
    }
    group->threads.push_back(std::move(thread));
    // Taken from the stored element, because the local pointer is empty after the move.
    return reinterpret_cast<LWMTThreadID>(&group->threads.back()->state);
}

LWMTThreadID groupGetThreadID(LWMTGroupID id, int index) {
    Group *group = groupOf(id);
    if (group == nullptr || index < 0 || index >= int(group->threads.size())) {
        return nullptr;
    }
    return reinterpret_cast<LWMTThreadID>(&group->threads[size_t(index)]->state);
}

int groupGetThreadCount(LWMTGroupID id) {
    return id != nullptr ? int(groupOf(id)->threads.size()) : 0;
}

// Starts the threads that are not running and returns without waiting. A finished thread stays
// joinable until it is synced, so a group needs a groupSync between two runs; otherwise its
// threads are skipped here.
int groupBegin(LWMTGroupID id) {
    Group *group = groupOf(id);
    if (group == nullptr) {
        return 0;
    }
    // Clears an abort left by an earlier run before any thread can look at it.
    group->aborted = false;
    for (auto &owned : group->threads) {
        GroupThread *thread = owned.get();
        if (thread->thread.joinable()) {
            continue;
        }
        // Reset before the thread starts, so that groupWait cannot take the end of an earlier run
        // for this one.
        thread->done = false;
        thread->thread = std::thread([thread, group] {
            // Set before the function runs, so that threadGetIndex, threadGetArg and the abort
            // check inside it answer for this thread of the group.
            currentState = &thread->state;
            thread->result = thread->func(thread->state.arg);
            currentState = nullptr;
            {
                // The flag changes under the mutex that groupWait checks it with. Without it, a
                // waiter could find the thread unfinished, miss the notify that follows and sleep
                // on.
                std::lock_guard<std::mutex> hold(group->finish);
                thread->done = true;
            }
            // The group still exists here, because groupDestroy joins this thread before deleting
            // it.
            group->finished.notify_all();
        });
    }
    return 1;
}

void groupSync(LWMTGroupID id) {
    if (Group *group = groupOf(id)) {
        groupSyncOf(*group);
    }
}

// Returns 1 once the threads have ended, whatever they returned; groupThreadResult gives the
// single results.
int groupRun(LWMTGroupID id) {
    if (groupBegin(id) == 0) {
        return 0;
    }
    groupSync(id);
    return 1;
}

void groupAbort(LWMTGroupID id) {
    if (Group *group = groupOf(id)) {
        group->aborted = true;
    }
}

// No thread can be ended from outside safely: it is asked to stop, and
// waited for.
void groupKill(LWMTGroupID id) {
    groupAbort(id);
    groupSync(id);
}

// True for a group without threads. Threads added but not yet begun count as unfinished.
bool allDone(const Group &group) {
    for (const auto &thread : group.threads) {
        if (!thread->done) {
            return false;
        }
    }
    return true;
}

int groupIsDone(LWMTGroupID id) {
    return id != nullptr && allDone(*groupOf(id)) ? 1 : 0;
}

int groupIsAborted(LWMTGroupID id) {
    return id != nullptr && groupOf(id)->aborted ? 1 : 0;
}

// The index is the thread's place in the group, which threadSetIndex does not change. Before the
// first run ends the result is 0, the same as for a bad index.
int groupThreadResult(LWMTGroupID id, int index) {
    Group *group = groupOf(id);
    if (group == nullptr || index < 0 || index >= int(group->threads.size())) {
        return 0;
    }
    return group->threads[size_t(index)]->result;
}

// Returns 1 when the threads have finished and 0 when the time ran out first; a null group counts
// as finished. It does not join, so groupSync is still needed before the next groupBegin.
int groupWait(LWMTGroupID id, unsigned int milliseconds) {
    Group *group = groupOf(id);
    if (group == nullptr) {
        return 1;
    }
    std::unique_lock<std::mutex> hold(group->finish);
    auto done = [group] { return allDone(*group); };
    if (milliseconds == LWMT_FOREVER) {
        group->finished.wait(hold, done);
        return 1;
    }
    return group->finished.wait_for(hold, std::chrono::milliseconds(milliseconds), done) ? 1 : 0;
}

// For a thread outside every group this is the address of thread-local storage, so the id ends
// with the thread.
LWMTThreadID threadGetID() {
    return reinterpret_cast<LWMTThreadID>(&current());
}

void threadSetData(void *data) {
    current().data = data;
}

void *threadGetData() {
    return current().data;
}

void *threadGetArg() {
    return current().arg;
}

void *threadGetArgByID(LWMTThreadID id) {
    return id != nullptr ? stateOf(id)->arg : nullptr;
}

int threadGetIndex() {
    return current().index;
}

int threadGetIndexByID(LWMTThreadID id) {
    return id != nullptr ? stateOf(id)->index : 0;
}

// A thread outside every group counts as a group of its own.
int threadGetThreadCount(LWMTThreadID id) {
    if (id == nullptr) {
        return 0;
    }
    Group *group = stateOf(id)->group;
    return group != nullptr ? int(group->threads.size()) : 1;
}

LWMTGroupID threadGetGroupID(LWMTThreadID id) {
    return id != nullptr ? reinterpret_cast<LWMTGroupID>(stateOf(id)->group) : nullptr;
}

// A thread outside every group has no group to abort and gets 0.
int threadCheckAbortByID(LWMTThreadID id) {
    Group *group = id != nullptr ? stateOf(id)->group : nullptr;
    return group != nullptr && group->aborted ? 1 : 0;
}

int threadCheckAbort() {
    return threadCheckAbortByID(threadGetID());
}

void threadSleep(int milliseconds) {
    if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void threadSetArg(void *arg) {
    current().arg = arg;
}

// Inside a group this overwrites the index groupAddThread gave, and the new one stays for later
// runs.
void threadSetIndex(int index) {
    current().index = index;
}

std::shared_mutex *rwOf(LWMTRWLockID id) {
    return reinterpret_cast<std::shared_mutex *>(id);
}

LWMTRWLockID rwlockCreate() {
    return reinterpret_cast<LWMTRWLockID>(new std::shared_mutex);
}

void rwlockDestroy(LWMTRWLockID id) {
    delete rwOf(id);
}

void rwlockReadLock(LWMTRWLockID id) {
    if (id != nullptr) {
        rwOf(id)->lock_shared();
    }
}

// Counts attempts, not time: 0 and 1 both try once, 5 tries up to five times with a yield after
// each failure, and UINT_MAX blocks until the lock is free. Only a result of 1 calls for
// rwlockReadUnlock.
int rwlockReadLockTimeout(LWMTRWLockID id, unsigned int tries) {
    if (id == nullptr) {
        return 0;
    }
    if (tries == UINT_MAX) {
        rwOf(id)->lock_shared();
        return 1;
    }
    for (unsigned int i = 0; i == 0 || i < tries; ++i) {
        if (rwOf(id)->try_lock_shared()) {
            return 1;
        }
        std::this_thread::yield();
    }
    return 0;
}

void rwlockReadUnlock(LWMTRWLockID id) {
    if (id != nullptr) {
        rwOf(id)->unlock_shared();
    }
}

void rwlockWriteLock(LWMTRWLockID id) {
    if (id != nullptr) {
        rwOf(id)->lock();
    }
}

void rwlockWriteUnlock(LWMTRWLockID id) {
    if (id != nullptr) {
        rwOf(id)->unlock();
    }
}

// The standard lock has no downgrade: another writer may come in between.
void rwlockWriteToReadLock(LWMTRWLockID id) {
    if (id != nullptr) {
        // The write lock must go first: std::shared_mutex does not let a thread that owns it lock
        // it again. What was read under the write lock may have changed once the read lock is
        // held.
        rwOf(id)->unlock();
        rwOf(id)->lock_shared();
    }
}

} // namespace

const TableLayout mtUtilLayout = {"LWMTUtilFuncs", std::size(mtMembers), 0, mtMembers};
// Counts eight bytes per member, the size of a function pointer on a 64-bit platform: 42 names
// need a table of 336 bytes.
static_assert(sizeof(LWMTUtilFuncs) == std::size(mtMembers) * 8,
              "every served table is as long as its layout");

// The old index is saved before the body overwrites it, so nested objects restore properly when
// they end in reverse order. Destroy it on the thread that made it, since current() is looked up
// again then.
EvaluatingThread::EvaluatingThread(int index) : saved_(current().index) {
    current().index = index;
}

EvaluatingThread::~EvaluatingThread() {
    current().index = saved_;
}

int threadIndex() {
    return current().index;
}

MultiThreading::MultiThreading() {
    const TableLayout &layout = mtUtilLayout;
    // The traps go in before the functions are served; the other way round they could replace
    // served entries.
    armTraps(&funcs_, layout);
    serve<mtCreate>(funcs_, &LWMTUtilFuncs::create, layout);
    serve<mtDestroy>(funcs_, &LWMTUtilFuncs::destroy, layout);
    serve<mtLock>(funcs_, &LWMTUtilFuncs::lock, layout);
    serve<mtUnlock>(funcs_, &LWMTUtilFuncs::unlock, layout);
    serve<groupCreate>(funcs_, &LWMTUtilFuncs::groupCreate, layout);
    serve<groupDestroy>(funcs_, &LWMTUtilFuncs::groupDestroy, layout);
    serve<groupLockMutex>(funcs_, &LWMTUtilFuncs::groupLockMutex, layout);
    serve<groupUnlockMutex>(funcs_, &LWMTUtilFuncs::groupUnlockMutex, layout);
    serve<groupAddThread>(funcs_, &LWMTUtilFuncs::groupAddThread, layout);
    serve<groupGetThreadID>(funcs_, &LWMTUtilFuncs::groupGetThreadID, layout);
    serve<groupGetThreadCount>(funcs_, &LWMTUtilFuncs::groupGetThreadCount, layout);
    serve<groupRun>(funcs_, &LWMTUtilFuncs::groupRun, layout);
    serve<groupBegin>(funcs_, &LWMTUtilFuncs::groupBegin, layout);
    serve<groupSync>(funcs_, &LWMTUtilFuncs::groupSync, layout);
    serve<groupAbort>(funcs_, &LWMTUtilFuncs::groupAbort, layout);
    serve<groupKill>(funcs_, &LWMTUtilFuncs::groupKill, layout);
    serve<groupIsDone>(funcs_, &LWMTUtilFuncs::groupIsDone, layout);
    serve<groupIsAborted>(funcs_, &LWMTUtilFuncs::groupIsAborted, layout);
    serve<groupThreadResult>(funcs_, &LWMTUtilFuncs::groupThreadResult, layout);
    serve<threadGetID>(funcs_, &LWMTUtilFuncs::threadGetID, layout);
    serve<threadSetData>(funcs_, &LWMTUtilFuncs::threadSetData, layout);
    serve<threadGetData>(funcs_, &LWMTUtilFuncs::threadGetData, layout);
    serve<threadGetArg>(funcs_, &LWMTUtilFuncs::threadGetArg, layout);
    serve<threadGetArgByID>(funcs_, &LWMTUtilFuncs::threadGetArgByID, layout);
    serve<threadGetIndex>(funcs_, &LWMTUtilFuncs::threadGetIndex, layout);
    serve<threadGetIndexByID>(funcs_, &LWMTUtilFuncs::threadGetIndexByID, layout);
    serve<threadGetThreadCount>(funcs_, &LWMTUtilFuncs::threadGetThreadCount, layout);
    serve<threadGetGroupID>(funcs_, &LWMTUtilFuncs::threadGetGroupID, layout);
    serve<threadCheckAbort>(funcs_, &LWMTUtilFuncs::threadCheckAbort, layout);
    serve<threadCheckAbortByID>(funcs_, &LWMTUtilFuncs::threadCheckAbortByID, layout);
    serve<threadSleep>(funcs_, &LWMTUtilFuncs::threadSleep, layout);
    serve<threadSetArg>(funcs_, &LWMTUtilFuncs::threadSetArg, layout);
    serve<threadSetIndex>(funcs_, &LWMTUtilFuncs::threadSetIndex, layout);
    serve<groupWait>(funcs_, &LWMTUtilFuncs::groupWait, layout);
    serve<rwlockCreate>(funcs_, &LWMTUtilFuncs::rwlockCreate, layout);
    serve<rwlockDestroy>(funcs_, &LWMTUtilFuncs::rwlockDestroy, layout);
    serve<rwlockReadLock>(funcs_, &LWMTUtilFuncs::rwlockReadLock, layout);
    serve<rwlockReadLockTimeout>(funcs_, &LWMTUtilFuncs::rwlockReadLockTimeout, layout);
    serve<rwlockReadUnlock>(funcs_, &LWMTUtilFuncs::rwlockReadUnlock, layout);
    serve<rwlockWriteLock>(funcs_, &LWMTUtilFuncs::rwlockWriteLock, layout);
    serve<rwlockWriteUnlock>(funcs_, &LWMTUtilFuncs::rwlockWriteUnlock, layout);
    serve<rwlockWriteToReadLock>(funcs_, &LWMTUtilFuncs::rwlockWriteToReadLock, layout);
}

} // namespace hostsim
