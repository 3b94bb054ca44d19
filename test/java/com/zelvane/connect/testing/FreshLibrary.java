package com.zelvane.connect.testing;

import static org.junit.jupiter.api.Assertions.assertEquals;

import com.zelvane.connect.zvJniConnect;
import org.junit.jupiter.api.extension.BeforeEachCallback;
import org.junit.jupiter.api.extension.ExtensionContext;

/**
 * Before each test: the scripted library without scripts or records, and the module's receive-priority switch off. The
 * tests of one class share a VM, and the switch lives in the module, so a switch one test turned on would otherwise
 * reach the next.
 */
public final class FreshLibrary implements BeforeEachCallback {
    private static final zvJniConnect ZV = new zvJniConnect();

    @Override
    public void beforeEach(ExtensionContext context) {
        setSwitch(false);
    }

    /** Sets the receive-priority switch through the module itself, then forgets every script and record. */
    public static void setSwitch(boolean on) {
        setSwitch(on ? 1 : 0);
    }

    /** Sets the switch to {@code value} as a configuration text the library accepts sets it. */
    public static void setSwitch(int value) {
        StandIn.reset();
        assertEquals(0, ZV.jniSetConfig("(InputRecvPrio){" + value + "}"));
        StandIn.reset();
    }
}
