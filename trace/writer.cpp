#include "writer.h"

#include "record.h"

namespace zvtrace {

Writer::Writer(std::size_t capacity, Sink sink) : capacity_(capacity), sink_(std::move(sink)) {
    thread_ = std::thread([this] { run(); });
}

Writer::~Writer() {
    finish();
}

std::string Writer::dropRecord(std::uint64_t n) const {
    Json j;
    j.begin();
    j.time();
    j.key("dropped");
    j.number(static_cast<long long>(n));
    j.end();
    return j.text();
}

bool Writer::push(std::string line) {
    line.push_back('\n');
    std::unique_lock<std::mutex> lock(mu_);
    if (finished_) {
        lock.unlock();
        std::lock_guard<std::mutex> s(sinkMu_);
        sink_(line);
        return true;
    }
    if (queued_ + line.size() > capacity_) {
        ++unreported_;
        ++droppedTotal_;
        return false;
    }
    // The count of what was lost rides along beyond the capacity, by one short record at most.
    std::string drop;
    if (unreported_ > 0) drop = dropRecord(unreported_) + "\n";
    if (!drop.empty()) {
        queued_ += drop.size();
        queue_.push_back(std::move(drop));
        unreported_ = 0;
    }
    queued_ += line.size();
    queue_.push_back(std::move(line));
    bool wake = waiting_;
    lock.unlock();
    if (wake) wake_.notify_one();
    return true;
}

void Writer::takeAll(std::string &out) {
    std::size_t n = 0;
    for (const std::string &s : queue_) n += s.size();
    out.reserve(n);
    for (const std::string &s : queue_) out += s;
    queue_.clear();
    queued_ = 0;
}

void Writer::run() {
    for (;;) {
        std::string batch;
        // The sink's lock is taken before the buffer's is let go, so that the
        // batches reach it in the order they left the buffer.
        std::unique_lock<std::mutex> s(sinkMu_, std::defer_lock);
        {
            std::unique_lock<std::mutex> lock(mu_);
            waiting_ = true;
            wake_.wait(lock, [this] { return finished_ || !queue_.empty(); });
            waiting_ = false;
            if (finished_) return;
            takeAll(batch);
            s.lock();
        }
        sink_(batch);
    }
}

void Writer::finish(bool processEnding) {
    std::string rest;
    {
        std::unique_lock<std::mutex> lock(mu_, std::defer_lock);
        if (processEnding ? !lock.try_lock() : (lock.lock(), false)) return;
        if (finished_) return;
        finished_ = true;
        takeAll(rest);
        if (unreported_ > 0) rest += dropRecord(unreported_) + "\n";
        unreported_ = 0;
    }
    if (processEnding) {
        std::unique_lock<std::mutex> s(sinkMu_, std::try_to_lock);
        if (s.owns_lock() && !rest.empty()) sink_(rest);
        return;  // the thread is gone already
    }
    wake_.notify_all();
    {
        std::lock_guard<std::mutex> s(sinkMu_);
        if (!rest.empty()) sink_(rest);
    }
    // At the process's exit the thread may be stopped already, or never run
    // again; it needs nothing of this object once it has seen finished_, but
    // the object must outlive it: the one owner keeps it for the process's life.
    if (thread_.joinable()) {
        if (std::this_thread::get_id() == thread_.get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

std::uint64_t Writer::dropped() const {
    std::lock_guard<std::mutex> lock(mu_);
    return droppedTotal_;
}

}  // namespace zvtrace
