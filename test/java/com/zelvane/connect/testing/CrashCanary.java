package com.zelvane.connect.testing;

import org.junit.jupiter.api.Test;

/** Not a test of the bridge: proves that the suite's runner reports a VM that crashed in native code. */
class CrashCanary {
    @Test
    void crashesTheVmInNativeCode() {
        StandIn.crash(16);
    }
}
