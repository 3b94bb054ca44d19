#include "writer.h"

#include <chrono>

#include "record.h"

namespace zvtrace {

// How long a record waits at most before the thread takes it to the file.
constexpr std::chrono::milliseconds kFlushInterval{20};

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
    // The thread looks by itself every kFlushInterval; waking it for each record would cost each call a system
    // call: only a buffer filling up is worth one.
    bool wake = waiting_ && queued_ > capacity_ / 4;
    lock.unlock();
    if (wake) wake_.notify_one();
    return true;
}

void Writer::takeAll(std::string &out) {
    out.reserve(out.size() + queued_);
    for (const std::string &s : queue_) out += s;
    queue_.clear();
    queued_ = 0;
}

void Writer::run() {
    std::string batch;  // kept, with its room, from one batch to the next
    for (;;) {
        batch.clear();
        // The sink's lock is taken before the buffer's is let go, so that the
        // batches reach it in the order they left the buffer.
        std::unique_lock<std::mutex> s(sinkMu_, std::defer_lock);
        {
            std::unique_lock<std::mutex> lock(mu_);
            waiting_ = true;
            wake_.wait_for(lock, kFlushInterval, [this] { return finished_ || queued_ > capacity_ / 4; });
            if (queue_.empty() && !finished_) {
                waiting_ = false;
                continue;
            }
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
