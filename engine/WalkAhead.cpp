#include "engine/WalkAhead.h"

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace pgm::engine {

int DefaultListingThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cores, 1u, 4u)) - 1;
}

WalkFolder::~WalkFolder()
{
    // Subfolders that were never opened (a stopped walk) leave it open.
    if (fd >= 0 && !borrowed && unopened.load() > 0)
        close(fd);
}

void FreeWalkTree(std::unique_ptr<WalkFolder> root)
{
    std::vector<std::unique_ptr<WalkFolder>> pending;
    pending.push_back(std::move(root));
    while (!pending.empty()) {
        std::unique_ptr<WalkFolder> folder = std::move(pending.back());
        pending.pop_back();
        if (!folder)
            continue;
        for (std::unique_ptr<WalkFolder>& sub : folder->subfolders)
            pending.push_back(std::move(sub));
    }
}

WalkAhead::WalkAhead(int threads, Lister lister) : lister_(std::move(lister))
{
    try {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
        // Fewer threads, or none: the walk lists what they do not.
    }
}

WalkAhead::~WalkAhead()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        stack_.clear();
    }
    work_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void WalkAhead::ListRoot(int fd, WalkFolder& root)
{
    root.opened = true;
    lister_(fd, root);
    root.borrowed = true;
    if (!root.subfolders.empty())
        Keep(root, fd);
    root.state.store(WalkFolder::Done);
}

void WalkAhead::Keep(WalkFolder& folder, int fd)
{
    folder.fd = fd;
    folder.unopened.store(folder.subfolders.size());
    if (!folder.borrowed)
        ++kept_;
    if (threads_.empty())
        return; // the walk opens them from here itself
    const std::lock_guard<std::mutex> lock(mutex_);
    // The first subfolder on top: the threads go the walk's way.
    for (auto it = folder.subfolders.rbegin(); it != folder.subfolders.rend(); ++it)
        stack_.push_back(it->get());
    if (idle_ > 0) {
        if (folder.subfolders.size() > 1 && idle_ > 1)
            work_.notify_all();
        else
            work_.notify_one();
    }
}

void WalkAhead::Work(WalkFolder& folder, int parentFd, bool fromParent)
{
    platform::FolderId id;
    const int fd = parentFd < 0 ? -1 : platform::OpenSubfolderAt(parentFd, folder.name, &id);
    if (fromParent) {
        WalkFolder& parent = *folder.parent;
        if (parent.unopened.fetch_sub(1) == 1 && !parent.borrowed) {
            close(parent.fd);
            --kept_;
        }
    }
    if (fd >= 0) {
        folder.opened = true;
        folder.id = id;
        lister_(fd, folder);
        if (!folder.subfolders.empty() && kept_.load() < kKeptDescriptors) {
            Keep(folder, fd);
        } else {
            close(fd);
            for (const std::unique_ptr<WalkFolder>& sub : folder.subfolders)
                sub->deferred = true;
        }
    }
    ++held_;
    // Sequentially consistent with walkWaits_: either the walk sees the
    // folder done before it sleeps, or this thread sees it sleeping.
    folder.state.store(WalkFolder::Done);
    if (walkWaits_.load()) {
        const std::lock_guard<std::mutex> lock(mutex_);
        done_.notify_all();
    }
}

void WalkAhead::Obtain(WalkFolder& folder, const std::function<int()>& parentFd)
{
    int expected = WalkFolder::Waiting;
    if (!folder.state.compare_exchange_strong(expected, WalkFolder::Working)) {
        WaitUntilDone(folder);
    } else if (folder.deferred) {
        Work(folder, parentFd(), false);
    } else {
        if (!threads_.empty()) {
            // Off the stack before it can be freed; a thread takes a folder
            // from there only under the lock.
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto at = std::find(stack_.rbegin(), stack_.rend(), &folder);
            if (at != stack_.rend())
                stack_.erase(std::next(at).base());
        }
        Work(folder, folder.parent->fd, true);
    }
    Taken();
}

// A thread has it in hand: help with the next one meanwhile, then wait.
void WalkAhead::WaitUntilDone(WalkFolder& folder)
{
    for (int spins = 0; folder.state.load() != WalkFolder::Done; ++spins) {
        if (HelpOnce())
            continue;
        if (spins < 100) {
            std::this_thread::yield();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        walkWaits_.store(true);
        done_.wait(lock, [&] { return folder.state.load() == WalkFolder::Done; });
        walkWaits_.store(false);
    }
}

void WalkAhead::Taken()
{
    // Threads that wait for room are woken once half of it is free again,
    // not for every folder.
    if (held_.fetch_sub(1) == kHeldFolders / 2 + 1) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (idle_ > 0)
            work_.notify_all();
    }
}

bool WalkAhead::HelpOnce()
{
    WalkFolder* folder = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        while (!folder && !stack_.empty()) {
            WalkFolder* top = stack_.back();
            stack_.pop_back();
            int expected = WalkFolder::Waiting;
            if (top->state.compare_exchange_strong(expected, WalkFolder::Working))
                folder = top;
        }
    }
    if (!folder)
        return false;
    Work(*folder, folder->parent->fd, true);
    return true;
}

void WalkAhead::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (!stop_ && (stack_.empty() || held_.load() >= kHeldFolders)) {
            ++idle_;
            work_.wait(lock);
            --idle_;
        }
        if (stop_)
            return;
        WalkFolder* folder = stack_.back();
        stack_.pop_back();
        // Claimed under the lock: the walk frees a folder only after taking
        // it off the stack under the same lock.
        int expected = WalkFolder::Waiting;
        if (!folder->state.compare_exchange_strong(expected, WalkFolder::Working))
            continue;
        lock.unlock();
        Work(*folder, folder->parent->fd, true);
        lock.lock();
    }
}

} // namespace pgm::engine
