// libFuzzer target: any bytes through the mesh's frame reader, by every way
// the socket's side feeds it (copied chunks, a large body read in place, a
// header read alone). The reader must never read or write out of bounds, must
// hold no more memory than twice what came (or its first allocation), and
// every frame it gives out must have the body its header declared.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mesh/reader.h"

using zvl::mesh::Frame;
using zvl::mesh::FrameReader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t mode = data[0];
    ++data;
    --size;
    // Frames of odd sessions are passed over, of sessions past a million refused.
    FrameReader reader(nullptr, [](const zvl::mesh::wire::Header &, const zvl::mesh::wire::Fields &f, std::string *why) {
        const auto *d = std::get_if<zvl::mesh::wire::Data>(&f);
        if (d == nullptr || d->session % 2 == 0) return FrameReader::Admission::kKeep;
        if (d->session > 1000000) {
            *why = "refused";
            return FrameReader::Admission::kRefuse;
        }
        return FrameReader::Admission::kSkip;
    });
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
            reader.commitHeader(take, out);
            at += take;
        } else {
            reader.feed(data + at, n, out);
            at += n;
        }
        if (reader.held() > FrameReader::kFirstAllocation && reader.held() > 2 * at + 4096) std::abort();
    }
    for (const Frame &f : out)
        if (f.body.size() != f.header.size) std::abort();
    return 0;
}
