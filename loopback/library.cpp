#include "library.h"

#include <cstdio>
#include <cstring>

namespace zvl {

void LogBatch::add(const Instance &to, const std::string &text) {
    if (to.log != nullptr) lines_.emplace_back(to.log, "[zvloopback " + to.id + "] " + text + "\n");
}

void LogBatch::flush() {
    for (const auto &line : lines_) {
        line.first(0, line.second.c_str());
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

void Library::defer(Task task) {
    work.push_back(std::move(task));
    if (!worker.joinable()) worker = std::thread([this] { runWorker(); });
    workCv.notify_one();
}

void Library::closeSession(int handle, LogBatch &logs) {
    auto it = sessions.find(handle);
    if (it == sessions.end()) return;
    const Session &s = it->second;
    if (s.connected) {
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
        Task task = std::move(work.front());
        work.pop_front();
        LogBatch logs;
        Outbox events;
        try {
            task(logs, events);
        } catch (...) {
            // Out of memory in deferred work: that piece of work is dropped.
        }
        lock.unlock();
        logs.flush();
        lock.lock();
        for (const auto &e : events)
            if (Instance *in = instance(e.first)) in->post(e.second.code, e.second.session, e.second.prio);
    }
}

void copyText(char *buf, std::size_t size, const std::string &text) {
    if (size == 0) return;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buf, text.data(), n);
    buf[n] = '\0';
}

}  // namespace zvl
