package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static com.zelvane.connect.testing.SucceedingLibrary.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Fields;
import com.zelvane.connect.testing.FreshLibrary;
import com.zelvane.connect.testing.ModifiedUtf8;
import com.zelvane.connect.testing.StandIn;
import com.zelvane.connect.testing.SucceedingLibrary;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.function.ToIntFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Odd input from Java that the module must take: out-objects of unrelated classes (an array and a String among
 * them), fields of the right name and the wrong type, the largest size, texts outside the BMP and with embedded NUL.
 * Each gets its documented result, never an exception, and the library is called. The library is scripted to
 * succeed, so every output path is reached. (The inputs it refuses are RefusalTest's.)
 */
class BadInputTest {
    private static final int ERR_BRIDGE = zvJniConnect.ERR_BRIDGE;
    private static final int ERR_FIELD_MISSING = zvJniConnect.ERR_FIELD_MISSING;
    private static final int MIN = Integer.MIN_VALUE, MAX = Integer.MAX_VALUE;
    private static final zvJniConnect zv = new zvJniConnect();

    /** Every out-object field name of the class, each with a type the bridge does not write. */
    static class WrongTypes {
        long iEventNow = 1;
        String iSessNow = "s";
        byte[] iPrio = {2};
        int sPeerID = 3;
        Object sAddrPub = "a";
        char[] sAddrPriv = {'p'};
        Integer sListenID = 4;
        long iCnntType = 5;
        int[] byBuf = {6};
        String iParam = "p";
        int sData = 7;
        Object[] Result = {};
        long iStatus = 8;
        short iSessCount = 9;
        double iSpeed = 10;
        String iByteCount = "b";
        long iSendSpeed = 11;
        byte iSendByteCount = 12;
        float iRecvSpeed = 13;
        boolean iRecvByteCount = true;
    }

    @BeforeEach
    void scriptASucceedingLibraryWithTheSwitchOn() {
        FreshLibrary.setSwitch(true);  // the priority field is read too
        SucceedingLibrary.script();
    }

    private static final Object[] NOT_OUT_OBJECTS = {new Object(), "a String", new int[3], new WrongTypes()};

    /** A case: what is called, the result it must give, and the operation behind it. */
    private static Arguments call(String what, ToIntFunction<zvJniConnect> call, int expected, int op) {
        return Arguments.of(what, call, expected, op, null);
    }

    /** A case passing an out-object, which must come back with every field as it was. */
    private static Arguments out(String what, Object out, ToIntFunction<Object> call, int expected, int op) {
        return Arguments.of(what + " with " + (out == null ? "null" : out.getClass().getSimpleName()),
                (ToIntFunction<zvJniConnect>) z -> call.applyAsInt(out), expected, op, out);
    }

    /** A case passing a text, which the library must receive as its modified UTF-8 bytes. */
    private static Arguments text(String what, String text, ToIntFunction<String> call, int op, int index) {
        return Arguments.of(what + " with \"" + text + "\"", (ToIntFunction<zvJniConnect>) z -> {
            int r = call.applyAsInt(text);
            assertArrayEquals(ModifiedUtf8.encode(text), StandIn.text(op, index));
            return r;
        }, op == INITIALIZE ? INSTANCE : op == OPEN ? SESSION : op == SET_CONFIG ? 0 : CODE, op, null);
    }

    static Stream<Arguments> badInputs() {
        List<Arguments> cases = new ArrayList<>();
        // Texts go to the library as modified UTF-8, whatever they hold.
        for (String t : new String[] {"", "\uD83D\uDE00\uD800", "a\u0000b", "\u0000"}) {
            cases.add(text("jniSetConfig", t, zv::jniSetConfig, SET_CONFIG, 0));
            cases.add(text("jniInitialize s1", t, s -> zv.jniInitialize(MIN, s, "b", "c", "d", "e", 1, 2, 3, 4,
                    5, 6, 7, 8), INITIALIZE, 0));
            cases.add(text("jniInitialize s5", t, s -> zv.jniInitialize(MAX, "a", "b", "c", null, s, MIN, MAX, 0,
                    -1, 0, 0, 0, 0), INITIALIZE, 3));
            cases.add(text("jniOpen", t, s -> zv.jniOpen(MIN, s), OPEN, 0));
            cases.add(text("jniServerRequest", t, s -> zv.jniServerRequest(MAX, s, MIN), SERVER_REQUEST, 0));
            cases.add(text("jniPeerFwdCfg", t, s -> zv.jniPeerFwdCfg(MIN, MAX, -1, 0, MIN, s), PEER_FWD_CFG, 0));
        }
        // The smallest array. (The largest read size, whose buffer may fail to be allocated, is TransferTest's.)
        cases.add(call("jniWrite(MIN, MAX, [0], MIN)", z -> z.jniWrite(MIN, MAX, new byte[1], MIN), CODE, WRITE));
        // Out-objects of classes without the fields (or with them under another type) get nothing written, and
        // the result each method gives for a missing field.
        int size = READ_DATA.length;
        for (Object o : NOT_OUT_OBJECTS) {
            cases.add(out("jniEvent", o, x -> zv.jniEvent(MIN, MAX, x), 0, EVENT));
            cases.add(out("jniInfo", o, x -> zv.jniInfo(MAX, MIN, x), 0, INFO));
            cases.add(out("jniRead", o, x -> zv.jniRead(MIN, MAX, size, x), size, READ));
            cases.add(out("jniPeek", o, x -> zv.jniPeek(MIN, MAX, x), PEEK_RESULT, PEEK));
            cases.add(out("jniServerReply", o, x -> zv.jniServerReply(MIN, x), 0, SERVER_REPLY));
            cases.add(out("jniServerNotify", o, x -> zv.jniServerNotify(MAX, x), 0, SERVER_NOTIFY));
            cases.add(out("jniLanScanResult", o, x -> zv.jniLanScanResult(MIN, x), ERR_BRIDGE, LAN_SCAN_RESULT));
            cases.add(out("jniPeerFwdStatus", o, x -> zv.jniPeerFwdStatus(MIN, x), ERR_FIELD_MISSING, PEER_FWD_STATUS));
            cases.add(out("jniPeerFwdStatistic", o, x -> zv.jniPeerFwdStatistic(MAX, x), ERR_FIELD_MISSING,
                    PEER_FWD_STATISTIC));
            cases.add(out("jniPeerFwdStatUsed", o, x -> zv.jniPeerFwdStatUsed(-1, x), ERR_FIELD_MISSING,
                    PEER_FWD_STAT_USED));
        }
        // Out-objects of another method's class, which has none of the fields.
        cases.add(out("jniInfo", new zvJniConnect.OutEvent(), x -> zv.jniInfo(1, 2, x), 0, INFO));
        cases.add(out("jniLanScanResult", new zvJniConnect.OutLanScanResult.Item(),
                x -> zv.jniLanScanResult(1, x), ERR_BRIDGE, LAN_SCAN_RESULT));
        cases.add(out("jniPeerFwdStatUsed", new zvJniConnect.OutPeerFwdStatistic(), x -> zv.jniPeerFwdStatUsed(1, x),
                ERR_FIELD_MISSING, PEER_FWD_STAT_USED));
        return cases.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badInputs")
    void eachBadInputGetsItsDocumentedResult(String what, ToIntFunction<zvJniConnect> call, int expected, int op,
            Object out) {
        Map<String, Object> before = snapshot(out);
        assertEquals(expected, call.applyAsInt(zv));
        assertEquals(1, calls(op), "the library is called");
        if (before != null) Fields.assertWritten(before, Map.of(), out);
    }

    /** The fields of an out-object whose class the tests own (java.base classes cannot be read reflectively). */
    private static Map<String, Object> snapshot(Object o) {
        return o != null && o.getClass().getName().startsWith("com.zelvane.") ? Fields.of(o) : null;
    }
}
