// The frames of a link's byte stream: bytes in, checked frames out. It knows
// nothing of sockets, so it is tested and fuzzed on bytes alone. The socket's
// side may read a large body straight into the message that will hold it
// (bodySpace, then commit) and the header that follows alone (headerSpace,
// then commitHeader); everything else comes in through feed, copied. Each
// header, once whole, is given to the caller's admission before its body has
// any memory.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "library.h"
#include "mesh/wire.h"

namespace zvl::mesh {

struct Frame {
    wire::Header header;
    wire::Fields fields;
    Bytes body;
};

class FrameReader {
public:
    // Where a body's memory comes from (a pool of spare buffers, say).
    using Allocate = std::function<Bytes(std::size_t)>;
    // Asked once a frame's header is whole and checked, before any memory is
    // given to its body: kRefuse (with why) breaks the stream, as a frame past
    // the credit the reader granted must; kSkip passes over the frame, body
    // and all, with no memory given to it. None keeps every frame.
    enum class Admission { kKeep, kSkip, kRefuse };
    using Admit = std::function<Admission(const wire::Header &, const wire::Fields &, std::string *why)>;

    // Bodies of at least this size are worth reading straight into place.
    static constexpr std::size_t kLargeBody = SparePool::kSmallest;
    // A body gets this much memory at first, and twice what it has each time
    // it fills that, up to its declared size: what a peer declares costs
    // memory only once its bytes have come.
    static constexpr std::size_t kFirstAllocation = 1 << 20;

    explicit FrameReader(Allocate allocate = nullptr);

    // Takes n bytes; whole frames go to out, each header through `admit`.
    // False once the stream has broken the protocol: error() says how, and
    // the reader takes nothing more.
    bool feed(const unsigned char *bytes, std::size_t n, std::vector<Frame> &out, const Admit &admit = nullptr);

    // Room for the next bytes of a large body, empty when the stream is not in one.
    std::pair<unsigned char *, std::size_t> bodySpace();
    // n bytes of that room came: a body that is whole goes to out. A body
    // holds no header, so nothing here can break the stream.
    void commit(std::size_t n, std::vector<Frame> &out);
    // Room for the rest of the next header, empty when the stream is in a body.
    std::pair<unsigned char *, std::size_t> headerSpace();
    bool commitHeader(std::size_t n, std::vector<Frame> &out, const Admit &admit = nullptr);

    bool inLargeBody() const { return headerGot_ == sizeof header_ && declared_ >= kLargeBody && !skipping_; }
    // The last frame had a large body: the next likely has one too.
    bool lastWasLarge() const { return lastLarge_; }
    bool broken() const { return !error_.empty(); }
    const std::string &error() const { return error_; }
    // The memory a frame in progress holds.
    std::size_t held() const { return body_.capacity(); }

private:
    bool headerDone(std::vector<Frame> &out, const Admit &admit);
    void bodyDone(std::vector<Frame> &out);
    void grow();

    Allocate allocate_;
    wire::Header header_{};
    std::size_t headerGot_ = 0;
    wire::Fields fields_;
    std::size_t declared_ = 0;
    Bytes body_;
    std::size_t bodyGot_ = 0;
    bool lastLarge_ = false;
    bool skipping_ = false;
    std::string error_;
};

}  // namespace zvl::mesh
