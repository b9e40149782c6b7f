#pragma once

#include "engine/Conditions.h"
#include "platform/FolderChain.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pgm::engine {

// Threads that list folders beside the walk's own: one less than the cores
// (the walk's thread lists too), at most three.
int DefaultListingThreads();

// One folder of a walk, listed by whichever thread gets to it first.
struct WalkFolder
{
    enum State : int
    {
        Waiting,
        Working,
        Done
    };

    WalkFolder(QByteArray folderName, WalkFolder* parentFolder)
        : name(std::move(folderName)), parent(parentFolder)
    {}
    ~WalkFolder();
    WalkFolder(const WalkFolder&) = delete;
    WalkFolder& operator=(const WalkFolder&) = delete;

    const QByteArray name;
    WalkFolder* const parent;
    // The parent kept no descriptor for it: the walk opens it through its
    // own chain of folders. Set before the parent is done.
    bool deferred = false;
    std::atomic<int> state{Waiting};

    // Written by whoever works it, read once it is done.
    bool opened = false;
    platform::FolderId id;
    std::vector<QByteArray> matched; // grouped by term, each group in listing order
    std::vector<EntryFacts> facts;   // beside `matched` when the walk measures
    std::vector<std::unique_ptr<WalkFolder>> subfolders; // in listing order

    // Its descriptor, kept while subfolders wait to be opened from it; the
    // last of them to be opened closes it. `borrowed`: the walk's own.
    int fd = -1;
    bool borrowed = false;
    std::atomic<std::size_t> unopened{0};
};

// Opens and lists the folders of a walk on a few threads besides the walk's
// own, which takes them in its order and lists those no thread has started.
// A folder is opened from its parent's descriptor without following a link
// and keeps its device and inode, as the walk alone enters one. What is
// held ahead is bounded: folders listed and not taken yet, and descriptors
// kept for waiting subfolders (beyond them, subfolders are deferred to the
// walk).
class WalkAhead
{
public:
    // Fills `matched`, `facts` and `subfolders` of a folder open as `fd`.
    using Lister = std::function<void(int fd, WalkFolder& folder)>;

    WalkAhead(int threads, Lister lister);
    // Lets each thread end the folder in its hands; what waits is left.
    ~WalkAhead();
    WalkAhead(const WalkAhead&) = delete;
    WalkAhead& operator=(const WalkAhead&) = delete;

    // The walk's root, open as `fd` (kept by the walk): listed at once on the
    // calling thread.
    void ListRoot(int fd, WalkFolder& root);
    // For the walk, which takes `folder` now: it is done on return, worked
    // here if no thread has started it; a deferred one is opened from
    // `parentFd()`.
    void Obtain(WalkFolder& folder, const std::function<int()>& parentFd);

    // Descriptors held for waiting subfolders.
    static constexpr std::size_t kKeptDescriptors = 64;
    // Folders listed ahead and not taken yet.
    static constexpr std::size_t kHeldFolders = 1024;

private:
    void Work(WalkFolder& folder, int parentFd, bool fromParent);
    void WaitUntilDone(WalkFolder& folder);
    void Taken();
    void Keep(WalkFolder& folder, int fd);
    bool HelpOnce();
    void Run();

    Lister lister_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable work_;   // for the threads: a folder, room or the end
    std::condition_variable done_;   // for the walk: the folder it waits for is done
    std::vector<WalkFolder*> stack_; // waiting folders, the next on top; under mutex_
    bool stop_ = false;              // under mutex_
    std::size_t idle_ = 0;           // threads waiting on work_; under mutex_
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> kept_{0};
    std::atomic<bool> walkWaits_{false};
};

// Frees a walk's tree without recursion: a deep one must not exhaust the
// stack.
void FreeWalkTree(std::unique_ptr<WalkFolder> root);

} // namespace pgm::engine
