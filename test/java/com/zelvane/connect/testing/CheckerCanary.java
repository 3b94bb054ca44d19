package com.zelvane.connect.testing;

import org.junit.jupiter.api.Test;

/** Not a test of the bridge: proves that the suite's output scan sees what the JNI checker reports. */
class CheckerCanary {
    @Test
    void makesAJniCallWithAnExceptionPending() {
        StandIn.misbehave();
    }
}
