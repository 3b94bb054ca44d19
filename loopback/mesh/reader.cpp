/*
 * Cuts a byte stream into frames with a small state machine: headerGot_ says whether header or
 * body comes next, bodyGot_ how much of declared_ has come. Bytes enter copied, through feed, or
 * in place, through a space call followed by its commit. Both ways work on the same fields and end
 * in headerDone and bodyDone, so a caller can change from one to the other in the middle of a
 * frame. A non-empty error_ stops the reader for good.
 */
#include "mesh/reader.h"

#include <algorithm>
#include <cstring>

namespace zvl::mesh {

FrameReader::FrameReader(Allocate allocate) : allocate_(std::move(allocate)) {}

void FrameReader::grow() {
    // A body of 2.5 MiB gets 1, then 2, then 2.5 MiB; one of 300 bytes gets its 300 at once.
    const std::size_t want = std::min(declared_, std::max(kFirstAllocation, body_.size() * 2));
    if (body_.empty()) {
        body_ = allocate_ ? allocate_(want) : Bytes(want);
        return;
    }
    body_.resize(want);
}

bool FrameReader::headerDone(std::vector<Frame> &out, const Admit &admit) {
    std::string why;
    Admission admission = Admission::kKeep;
    if (!wire::decode(header_, &fields_, &why) ||
        (admit && (admission = admit(header_, fields_, &why)) == Admission::kRefuse)) {
        // broken() goes by error_ being non-empty, so a refusal without a reason still needs some
        // text.
        error_ = why.empty() ? std::string("frame refused") : why;
        return false;
    }
    declared_ = header_.size;
    bodyGot_ = 0;
    skipping_ = admission == Admission::kSkip;
    // An empty body is done at once, since no byte will come to finish it.
    if (declared_ == 0) bodyDone(out);
    else if (!skipping_) grow();
    return true;
}

void FrameReader::bodyDone(std::vector<Frame> &out) {
    lastLarge_ = declared_ >= kLargeBody;
    if (!skipping_) {
        body_.resize(declared_);
        out.push_back(Frame{header_, fields_, std::move(body_)});
    }
    skipping_ = false;
    body_ = Bytes();
    headerGot_ = 0;
    bodyGot_ = 0;
    declared_ = 0;
}

bool FrameReader::feed(const unsigned char *bytes, std::size_t n, std::vector<Frame> &out, const Admit &admit) {
    if (broken()) return false;
    for (std::size_t at = 0; at < n;) {
        if (headerGot_ < sizeof header_) {
            const std::size_t take = std::min(sizeof header_ - headerGot_, n - at);
            std::memcpy(reinterpret_cast<unsigned char *>(&header_) + headerGot_, bytes + at, take);
            headerGot_ += take;
            at += take;
            if (headerGot_ < sizeof header_) break;
            if (!headerDone(out, admit)) return false;
            continue;
        }
        if (skipping_) {
            const std::size_t take = std::min(declared_ - bodyGot_, n - at);
            bodyGot_ += take;
            at += take;
            if (bodyGot_ == declared_) bodyDone(out);
            continue;
        }
        // Reached only with body bytes still to come, so there is always more to grow to.
        if (bodyGot_ == body_.size()) grow();
        const std::size_t take = std::min(body_.size() - bodyGot_, n - at);
        std::memcpy(body_.data() + bodyGot_, bytes + at, take);
        bodyGot_ += take;
        at += take;
        if (bodyGot_ == declared_) bodyDone(out);
    }
    return true;
}

std::pair<unsigned char *, std::size_t> FrameReader::bodySpace() {
    if (broken() || headerGot_ < sizeof header_ || declared_ == 0 || skipping_) return {nullptr, 0};
    if (bodyGot_ == body_.size()) grow();
    return {body_.data() + bodyGot_, body_.size() - bodyGot_};
}

// n must not exceed the room bodySpace gave. That room may end before the body does, and a feed
// after this then goes on with the body.
void FrameReader::commit(std::size_t n, std::vector<Frame> &out) {
    bodyGot_ += n;
    if (bodyGot_ == declared_) bodyDone(out);
}

std::pair<unsigned char *, std::size_t> FrameReader::headerSpace() {
    if (broken() || headerGot_ == sizeof header_) return {nullptr, 0};
    return {reinterpret_cast<unsigned char *>(&header_) + headerGot_, sizeof header_ - headerGot_};
}

bool FrameReader::commitHeader(std::size_t n, std::vector<Frame> &out, const Admit &admit) {
    headerGot_ += n;
    // A partial header is no error: the next headerSpace offers what is left of it.
    return headerGot_ < sizeof header_ || headerDone(out, admit);
}

}  // namespace zvl::mesh
