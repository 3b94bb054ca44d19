// The mesh's state, and the queue through which the operations hand work to
// the mesh's thread.
#include <unistd.h>

#include "mesh/state.h"

namespace zvl::mesh {

State &state() {
    static State *const s = new State;  // never destroyed, like the library's state
    return *s;
}

void command(Command c) {
    State &st = state();
    st.commands.push_back(std::move(c));
    const std::uint64_t one = 1;
    const ssize_t r = ::write(st.wakeFd, &one, sizeof one);
    (void)r;  // a full counter wakes the thread all the same
}

}  // namespace zvl::mesh
