package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Fields;
import com.zelvane.connect.testing.FreshLibrary;
import com.zelvane.connect.testing.FwdReader;
import com.zelvane.connect.testing.SucceedingLibrary;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.function.ToIntFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every input the module refuses, for every method: a null text, array or out-object, nothing to write, no room to
 * read into. Each gets ERR_BRIDGE, the library is not called, and an out-object given comes back as it was. The
 * library is scripted to succeed and the receive-priority switch is on, so a refusal that is dropped reaches the
 * library and every output path after it.
 */
class RefusalTest {
    private static final int MIN = Integer.MIN_VALUE, MAX = Integer.MAX_VALUE;
    private static final zvJniConnect zv = new zvJniConnect();

    @BeforeEach
    void scriptASucceedingLibraryWithTheSwitchOn() {
        FreshLibrary.setSwitch(true);  // the out-object's priority would be read before the call
        SucceedingLibrary.script();
    }

    private static Arguments refused(String what, int op, Object out, ToIntFunction<Object> call) {
        return Arguments.of(what, op, out, call);
    }

    private static zvJniConnect.OutRead readOut() {
        zvJniConnect.OutRead r = new zvJniConnect.OutRead();
        r.iPrio = 2;
        r.byBuf = new byte[] {9, 9};
        return r;
    }

    static Stream<Arguments> refusals() {
        List<Arguments> cases = new ArrayList<>();
        // Texts: every text the library would be given.
        cases.add(refused("jniSetConfig(null)", SET_CONFIG, null, o -> zv.jniSetConfig(null)));
        String[][] initTexts = {{null, "b", "c", "e"}, {"a", null, "c", "e"}, {"a", "b", null, "e"},
            {"a", "b", "c", null}, {null, null, null, null}};
        for (String[] t : initTexts) {
            cases.add(refused("jniInitialize(" + String.join(", ", Arrays.asList(t)) + ")", INITIALIZE,
                    null, o -> zv.jniInitialize(7, t[0], t[1], t[2], "d", t[3], 1, 2, 3, 4, 5, 6, 7, 8)));
        }
        cases.add(refused("jniOpen(null)", OPEN, null, o -> zv.jniOpen(1, null)));
        cases.add(refused("jniServerRequest(null)", SERVER_REQUEST, null, o -> zv.jniServerRequest(1, null, 2)));
        cases.add(refused("jniPeerFwdCfg(null)", PEER_FWD_CFG, null, o -> zv.jniPeerFwdCfg(1, 2, 3, 4, 5, null)));
        // Bytes to send: none at all, or an empty array.
        cases.add(refused("jniWrite(null)", WRITE, null, o -> zv.jniWrite(1, 2, null, 3)));
        cases.add(refused("jniWrite(empty)", WRITE, null, o -> zv.jniWrite(1, 2, new byte[0], 3)));
        // Room to read into: none, with an out-object that must keep what it holds.
        for (int size : new int[] {0, -1, MIN}) {
            cases.add(refused("jniRead size " + size, READ, readOut(), o -> zv.jniRead(1, 2, size, o)));
        }
        // Out-objects: null for every method that writes one.
        cases.add(refused("jniEvent(null)", EVENT, null, o -> zv.jniEvent(MIN, MAX, null)));
        cases.add(refused("jniInfo(null)", INFO, null, o -> zv.jniInfo(1, 2, null)));
        cases.add(refused("jniRead(null)", READ, null, o -> zv.jniRead(1, 2, 16, null)));
        cases.add(refused("jniPeek(null)", PEEK, null, o -> zv.jniPeek(1, 2, null)));
        cases.add(refused("jniServerReply(null)", SERVER_REPLY, null, o -> zv.jniServerReply(1, null)));
        cases.add(refused("jniServerNotify(null)", SERVER_NOTIFY, null, o -> zv.jniServerNotify(1, null)));
        cases.add(refused("jniLanScanResult(null)", LAN_SCAN_RESULT, null, o -> zv.jniLanScanResult(1, null)));
        for (FwdReader r : FwdReader.values()) {
            cases.add(refused(r + "(null)", r.op, null, o -> r.call(zv, 1, null)));
        }
        return cases.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusals")
    void eachRefusedInputGetsTheBridgesCodeAndNoLibraryCall(String what, int op, Object out,
            ToIntFunction<Object> call) {
        Map<String, Object> before = out == null ? null : Fields.of(out);
        assertEquals(zvJniConnect.ERR_BRIDGE, call.applyAsInt(out));
        assertEquals(0, calls(op), "the library should not have been called");
        if (before != null) Fields.assertWritten(before, Map.of(), out);
    }
}
