// libFuzzer target: any bytes through the mesh's frame reader, by every way
// the socket's side feeds it (copied chunks, a large body read in place, a
// header read alone). The reader must never read or write out of bounds, must
// hold no more memory than twice what came (or its first allocation), and
// every frame it gives out must have the body its header declared. Beyond not
// crashing: a header is accepted exactly when the tests' statement of the
// wire's ranges allows it, and a frame the reader gives out re-encodes, from
// its fields, to the very bytes that came.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mesh/reader.h"
#include "test/internal/wire_ranges.h"

using zvl::mesh::Frame;
using zvl::mesh::FrameReader;

namespace {

namespace wt = zvl::mesh::test;

// The header at the start of the bytes, judged on its own: decode and the
// writer agree with the ranges.
void judge(const zvl::mesh::wire::Header &h) {
    zvl::mesh::wire::Fields fields;
    const bool allowed = wt::withinRanges(h);
    if (zvl::mesh::wire::decode(h, &fields, nullptr) != allowed) std::abort();
    zvl::mesh::wire::Fields written;
    if (!wt::fieldsOf(h, &written)) return;  // no writer's fields hold it
    zvl::mesh::wire::Header again{};
    if (wt::encodeAny(written, h.size, &again, nullptr) != allowed) std::abort();
    if (allowed && std::memcmp(&again, &h, sizeof h) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    if (size >= 1 + sizeof(zvl::mesh::wire::Header)) {
        zvl::mesh::wire::Header h;
        std::memcpy(&h, data + 1, sizeof h);
        judge(h);
    }
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    // Frames of odd sessions are passed over, of sessions past a million refused.
    const FrameReader::Admit admit = [](const zvl::mesh::wire::Header &, const zvl::mesh::wire::Fields &f, std::string *why) {
        const auto *d = std::get_if<zvl::mesh::wire::Data>(&f);
        if (d == nullptr || d->session % 2 == 0) return FrameReader::Admission::kKeep;
        if (d->session > 1000000) {
            *why = "refused";
            return FrameReader::Admission::kRefuse;
        }
        return FrameReader::Admission::kSkip;
    };
    FrameReader reader;
    std::vector<Frame> out;
    std::size_t at = 0, round = 0;
    while (at < size && !reader.broken()) {
        const std::size_t chunk = 1 + ((mode * 31 + round * 17) % 97);
        const std::size_t n = chunk < size - at ? chunk : size - at;
        ++round;
        if (reader.inLargeBody() && (mode & 1)) {
            const auto space = reader.bodySpace();
            const std::size_t take = n < space.second ? n : space.second;
            if (take == 0) std::abort();
            std::memcpy(space.first, data + at, take);
            reader.commit(take, out);
            at += take;
        } else if (reader.lastWasLarge() && (mode & 2) && reader.headerSpace().second > 0) {
            const auto space = reader.headerSpace();
            const std::size_t take = n < space.second ? n : space.second;
            std::memcpy(space.first, data + at, take);
            reader.commitHeader(take, out, admit);
            at += take;
        } else {
            reader.feed(data + at, n, out, admit);
            at += n;
        }
        if (reader.held() > FrameReader::kFirstAllocation && reader.held() > 2 * at + 4096) std::abort();
    }
    for (const Frame &f : out) {
        if (f.body.size() != f.header.size) std::abort();
        if (!wt::withinRanges(f.header)) std::abort();
        zvl::mesh::wire::Header again{};
        if (!wt::encodeAny(f.fields, f.body.size(), &again, nullptr)) std::abort();
        if (std::memcmp(&again, &f.header, sizeof again) != 0) std::abort();
    }
    return 0;
}
