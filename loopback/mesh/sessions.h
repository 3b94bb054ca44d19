// What each frame does to the sessions, instances and requests it concerns,
// above the links and their credit: opens and their answers, data, closes,
// scans and notifications. All of it runs with Library::mu held; what lets
// go of the lock while it connects says so.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "mesh/credit.h"

namespace zvl::mesh {

// How long an open waits for its answer, and a scan for every process's list.
constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kScanWait = std::chrono::seconds(1);

// One frame from the link. False ends the link, with why in Link::dropped.
bool handle(Library &lib, Link &l, Frame &f, LogBatch &logs);
// Connects the opens that wait for a link, and sends their requests.
void connectOpens(Library &lib, Lock &lock, LogBatch &logs);
// Sends the scan's request to the processes named, linking those that have
// no link yet; those that are busy wait for the next tick.
void askForLists(Library &lib, Lock &lock, LogBatch &logs, long long request, const std::vector<std::string> &names);
// The scan is over: its instance has the processes' lists and its event.
void endScan(Library &lib, long long request, LogBatch &logs);
// Ends the link with all that ran over it: its sessions keep what they may
// of their messages, and the scans it was the last answer of end.
void endLink(Library &lib, int id, LogBatch &logs);

}  // namespace zvl::mesh
