// The trace's writer: records go into a bounded buffer that the caller never
// waits on, and a thread of the writer's own takes them to the file. A record
// that does not fit is dropped and counted; the count goes into the trace, as a
// record of its own, before the next record that fits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zvtrace {

class Writer {
public:
    // Takes the records' text, whole lines, in order; runs on the writer's thread
    // (and, at the end, on whichever thread calls finish).
    using Sink = std::function<void(const std::string &)>;

    // capacity: the bytes of records the buffer holds at most (and one drop record).
    Writer(std::size_t capacity, Sink sink);
    ~Writer();  // finishes
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Queues one line (a newline is added). Never blocks on the sink: false when
    // the record was dropped.
    bool push(std::string line);

    // Hands everything queued to the sink, with the count of what was dropped
    // and not yet reported, and stops the thread. Later pushes go straight to
    // the sink. Called at exit, and by the destructor. processEnding: the
    // system has stopped the other threads already (Windows, at the process's
    // end), maybe inside a lock: then it gives up rather than wait for one.
    void finish(bool processEnding = false);

    std::uint64_t dropped() const;

private:
    void run();
    std::string dropRecord(std::uint64_t n) const;
    void takeAll(std::string &out);  // under mu_

    const std::size_t capacity_;
    Sink sink_;
    mutable std::mutex mu_;
    std::condition_variable wake_;
    std::vector<std::string> queue_;
    std::size_t queued_ = 0;           // bytes in queue_
    std::uint64_t unreported_ = 0;     // dropped since the last drop record
    std::uint64_t droppedTotal_ = 0;
    bool waiting_ = false;
    bool finished_ = false;
    std::mutex sinkMu_;  // one batch at a time reaches the sink, in order
    std::thread thread_;
};

}  // namespace zvtrace
