#include "library.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <system_error>

namespace zvl {

void LogBatch::add(const Instance &to, const std::string &text) noexcept {
    add(to, text, library().logTo);  // callers hold the state's lock
}

void LogBatch::add(const Instance &to, const std::string &text, LogTo where) noexcept {
    if (where == LogTo::Off || (where == LogTo::Callback && to.log == nullptr)) return;
    try {
        auto &failing = library().failNext.logLines;
        if (failing > 0) {
            --failing;
            throw std::bad_alloc();
        }
        lines_.push_back({where == LogTo::Callback ? to.log : nullptr,
                          where == LogTo::File ? library().logFile : nullptr,
                          "[zvloopback " + to.id + "] " + text + "\n"});
    } catch (...) {
    }
}

void LogBatch::flush() {
    for (const auto &line : lines_) {
        if (line.file) {
            // Unbuffered and opened for appending: each line is one write at
            // the file's end, whole among the lines of other threads and processes.
            std::fputs(line.text.c_str(), line.file.get());
            continue;
        }
        if (line.callback == nullptr) {
            // Standard error is unbuffered: the line is out when this returns.
            std::fputs(line.text.c_str(), stderr);
            continue;
        }
        line.callback(0, line.text.c_str());
        // The callback may write through the C library's buffered stdout;
        // flushing keeps the library's lines in order with the program's own.
        std::fflush(stdout);
    }
    lines_.clear();
}

Library &library() {
    static Library *const lib = new Library;
    return *lib;
}

Bytes SparePool::take(std::size_t size) {
    if (size < kSmallest) return Bytes(size);  // the pool holds none so small worth the lock
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = spare_.rbegin(); it != spare_.rend(); ++it)
            if (it->capacity() >= size) {
                Bytes found = std::move(*it);
                spare_.erase(std::next(it).base());
                held_ -= found.capacity();
                found.resize(size);  // within its capacity: neither moved nor written
                return found;
            }
    }
    return Bytes(size);
}

void SparePool::give(Bytes &&bytes) noexcept {
    const std::size_t size = bytes.capacity();
    if (size < kSmallest) return;
    std::lock_guard<std::mutex> lock(mu_);
    if (held_ + size > kHeld) return;
    try {
        spare_.push_back(std::move(bytes));
    } catch (...) {
        return;  // the buffer goes back to the system instead
    }
    held_ += size;
}

Instance *Library::instance(int handle) {
    auto it = instances.find(handle);
    return it == instances.end() ? nullptr : it->second.get();
}

Instance *Library::byIdentity(const std::string &id) {
    for (auto &entry : instances)
        if (entry.second->id == id) return entry.second.get();
    return nullptr;
}

Session *Library::session(int instanceHandle, int handle) {
    auto it = sessions.find(handle);
    return it == sessions.end() || it->second.owner != instanceHandle ? nullptr : &it->second;
}

namespace {

// The next handle not in use, from `next` on; `next` then points past it.
// Handles stay positive, so that no handle reads as an error code.
template <typename Map>
int newHandle(int &next, const Map &inUse) {
    if (inUse.size() >= static_cast<std::size_t>(INT_MAX)) return kErrFull;
    for (;;) {
        const int h = next;
        next = next == INT_MAX ? 1 : next + 1;
        if (inUse.count(h) == 0) return h;
    }
}

}  // namespace

int Library::newInstanceHandle() { return newHandle(nextInstance, instances); }
int Library::newSessionHandle() { return newHandle(nextSession, sessions); }

void Library::defer(Task task, std::vector<int> promisedTo) {
    // Everything that can fail comes before the task is queued.
    if (failNext.deferrals > 0) {
        --failNext.deferrals;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    if (!worker.joinable()) worker = std::thread([this] { runWorker(); });
    work.push_back({std::move(task), std::move(promisedTo)});
    for (int h : work.back().promisedTo)
        if (Instance *in = instance(h)) ++in->promisedEvents;
    workCv.notify_one();
}

void Library::closeSession(int handle, LogBatch &logs) {
    auto it = sessions.find(handle);
    if (it == sessions.end()) return;
    Session &s = it->second;
    if (s.mesh.link == 0 && s.connected) {
        auto peer = sessions.find(s.peerSession);
        Instance *peerInstance = instance(s.peerInstance);
        if (peer != sessions.end() && peerInstance != nullptr) {
            peer->second.connected = false;
            peerInstance->post(kEvClose, s.peerSession, kEventPrio);
            logs.add(*peerInstance, "session " + std::to_string(s.peerSession) + " closed by the peer");
        }
    }
    sessions.erase(it);
}

void Library::runWorker() {
    std::unique_lock<std::mutex> lock(mu);
    for (;;) {
        workCv.wait(lock, [this] { return !work.empty(); });
        Deferred next = std::move(work.front());
        work.pop_front();
        LogBatch logs;
        Outbox events;
        try {
            next.task(logs, events);
        } catch (...) {
            // Out of memory in deferred work: that piece of work is dropped.
        }
        lock.unlock();
        logs.flush();
        lock.lock();
        try {
            for (const auto &e : events)
                if (Instance *in = instance(e.first)) in->post(e.second.code, e.second.session, e.second.prio);
        } catch (...) {
            // Out of memory: the rest of its events are lost; its promises still end.
        }
        for (int h : next.promisedTo)
            if (Instance *in = instance(h)) --in->promisedEvents;
    }
}

void copyText(char *buf, std::size_t size, const std::string &text) {
    if (size == 0) return;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

std::string publicAddress(int instance, int pid) {
    return "loopback:" + (pid != 0 ? std::to_string(pid) + "/" : std::string()) + std::to_string(instance);
}

Instance *finishScan(Library &lib, int handle, std::vector<ScanEntry> others, LogBatch &logs) {
    Instance *in = lib.instance(handle);
    if (in == nullptr) return nullptr;
    const auto room = static_cast<std::size_t>(zv::kLanScanMax);
    in->scan.clear();
    for (auto &entry : lib.instances)
        if (entry.first != handle && in->scan.size() < room) in->scan.push_back({publicAddress(entry.first), entry.second->id});
    for (auto &entry : others)
        if (in->scan.size() < room) in->scan.push_back(std::move(entry));
    in->scanning = false;
    logs.add(*in, "LAN scan finished: " + std::to_string(in->scan.size()) + " node(s)");
    return in;
}

}  // namespace zvl
