package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Fields;
import com.zelvane.connect.testing.ModifiedUtf8;
import com.zelvane.connect.testing.StandIn;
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
 * Bad input from Java to every method: null strings, arrays and out-objects, out-objects of unrelated classes (an
 * array and a String among them), fields of the right name and the wrong type, non-positive and extreme sizes and
 * ints, texts outside the BMP and with embedded NUL. Each gets its documented result, never an exception, and the
 * library is called exactly when it should be. The library is scripted to succeed, so every output path is reached.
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
    void scriptASucceedingLibrary() {
        StandIn.reset();
        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){1}"));  // the priority field is read too
        StandIn.reset();
        script(INITIALIZE, 0, new int[] {77}, null);
        script(OPEN, 0, new int[] {88}, null);
        script(EVENT, 0, new int[] {1, 2, 3}, null);
        script(INFO, 0, null, cText("peer"));
        script(READ, 3, new int[] {5}, cText("abc"));
        script(PEEK, 2, new int[] {5}, null);
        script(SERVER_REPLY, 0, new int[] {9}, cText("reply"));
        script(SERVER_NOTIFY, 0, null, cText("note"));
        byte[] records = new byte[2 * 192];
        records[0] = 'a';
        records[64] = 'i';
        script(LAN_SCAN_RESULT, 2, null, records);
        script(FWD_STATUS, 0, new int[] {1, 2}, null);
        script(FWD_STATISTIC, 0, new int[] {1, 2}, null);
        script(FWD_STAT_USED, 0, new int[] {1, 2, 3, 4}, null);
        for (int op : new int[] {SET_CONFIG, CLEANUP, LOGIN_NOW, CLOSE, CONNECTED, WRITE, PEND, SERVER_REQUEST,
            LAN_SCAN_START, FWD_CFG}) {
            willReturn(op, 6);
        }
        script(VERSION, 0, null, cText("v\u00e9"));
        script(SELF, 0, null, cText("me"));
    }

    private static final Object[] NOT_OUT_OBJECTS = {new Object(), "a String", new int[3], new WrongTypes()};

    /** A case: what is called, the result it must give, the operation behind it, and whether that is reached. */
    private static Arguments call(String what, ToIntFunction<zvJniConnect> call, int expected, int op,
            boolean libraryCalled) {
        return Arguments.of(what, call, expected, op, libraryCalled, null);
    }

    /** A case passing an out-object, which must come back with every field as it was. */
    private static Arguments out(String what, Object out, ToIntFunction<Object> call, int expected, int op,
            boolean libraryCalled) {
        return Arguments.of(what + " with " + (out == null ? "null" : out.getClass().getSimpleName()),
                (ToIntFunction<zvJniConnect>) z -> call.applyAsInt(out), expected, op, libraryCalled, out);
    }

    /** A case passing a text, which the library must receive as its modified UTF-8 bytes. */
    private static Arguments text(String what, String text, ToIntFunction<String> call, int op, int index) {
        return Arguments.of(what + " with " + (text == null ? "null" : "\"" + text + "\""),
                (ToIntFunction<zvJniConnect>) z -> {
                    int r = call.applyAsInt(text);
                    if (text != null) assertArrayEquals(ModifiedUtf8.encode(text), StandIn.text(op, index));
                    return r;
                }, text == null ? ERR_BRIDGE : op == INITIALIZE ? 77 : op == OPEN ? 88 : 6, op, text != null,
                null);
    }

    static Stream<Arguments> badInputs() {
        List<Arguments> cases = new ArrayList<>();
        // Texts: null is refused before the library; anything else goes to it as modified UTF-8.
        for (String t : new String[] {null, "", "\uD83D\uDE00\uD800", "a\u0000b", "\u0000"}) {
            cases.add(text("jniSetConfig", t, zv::jniSetConfig, SET_CONFIG, 0));
            cases.add(text("jniInitialize s1", t, s -> zv.jniInitialize(MIN, s, "b", "c", "d", "e", 1, 2, 3, 4,
                    5, 6, 7, 8), INITIALIZE, 0));
            cases.add(text("jniInitialize s5", t, s -> zv.jniInitialize(MAX, "a", "b", "c", null, s, MIN, MAX, 0,
                    -1, 0, 0, 0, 0), INITIALIZE, 3));
            cases.add(text("jniOpen", t, s -> zv.jniOpen(MIN, s), OPEN, 0));
            cases.add(text("jniServerRequest", t, s -> zv.jniServerRequest(MAX, s, MIN), SERVER_REQUEST, 0));
            cases.add(text("jniPeerFwdCfg", t, s -> zv.jniPeerFwdCfg(MIN, MAX, -1, 0, MIN, s), FWD_CFG, 0));
        }
        // Ints at the extremes pass through to the library.
        cases.add(call("jniCleanup(MIN)", z -> z.jniCleanup(MIN), 6, CLEANUP, true));
        cases.add(call("jniLoginNow(MAX, MIN)", z -> z.jniLoginNow(MAX, MIN), 6, LOGIN_NOW, true));
        cases.add(call("jniClose(MIN, MAX)", z -> z.jniClose(MIN, MAX), 6, CLOSE, true));
        cases.add(call("jniConnected(-1, MIN)", z -> z.jniConnected(-1, MIN), 6, CONNECTED, true));
        cases.add(call("jniPend(MIN, MAX, -1)", z -> z.jniPend(MIN, MAX, -1), 6, PEND, true));
        cases.add(call("jniLanScanStart(MAX)", z -> z.jniLanScanStart(MAX), 6, LAN_SCAN_START, true));
        cases.add(call("jniVersion", z -> z.jniVersion().equals("v\u00e9") ? 0 : 1, 0, VERSION, true));
        cases.add(call("jniSelf(MIN)", z -> z.jniSelf(MIN).equals("me") ? 0 : 1, 0, SELF, true));
        // Byte arrays and sizes: nothing to send or room for nothing is refused before the library.
        cases.add(call("jniWrite(null)", z -> z.jniWrite(1, 2, null, 3), ERR_BRIDGE, WRITE, false));
        cases.add(call("jniWrite(empty)", z -> z.jniWrite(1, 2, new byte[0], 3), ERR_BRIDGE, WRITE, false));
        cases.add(call("jniWrite(MIN, MAX, [0], MIN)", z -> z.jniWrite(MIN, MAX, new byte[1], MIN), 6, WRITE, true));
        for (int size : new int[] {0, -1, MIN}) {
            cases.add(call("jniRead size " + size, z -> z.jniRead(1, 2, size, new zvJniConnect.OutRead()),
                    ERR_BRIDGE, READ, false));
        }
        cases.add(call("jniRead size MAX", z -> {
            zvJniConnect.OutRead o = new zvJniConnect.OutRead();
            int r = z.jniRead(1, 2, MAX, o);
            assertEquals(MAX, ints(READ)[2], "the library gets the whole size");
            assertArrayEquals(new byte[] {'a', 'b', 'c'}, o.byBuf);
            return r;
        }, 3, READ, true));
        // Out-objects: null is refused before the library; a class without the fields (or with them under
        // another type) gets nothing written, and the result each method gives for a missing field.
        List<Object> outs = new ArrayList<>();
        outs.add(null);
        outs.addAll(List.of(NOT_OUT_OBJECTS));
        for (Object o : outs) {
            boolean called = o != null;
            int ok = called ? 0 : ERR_BRIDGE;
            cases.add(out("jniEvent", o, x -> zv.jniEvent(MIN, MAX, x), ok, EVENT, called));
            cases.add(out("jniInfo", o, x -> zv.jniInfo(MAX, MIN, x), ok, INFO, called));
            cases.add(out("jniRead", o, x -> zv.jniRead(MIN, MAX, 8, x), called ? 3 : ERR_BRIDGE, READ, called));
            cases.add(out("jniPeek", o, x -> zv.jniPeek(MIN, MAX, x), called ? 2 : ERR_BRIDGE, PEEK, called));
            cases.add(out("jniServerReply", o, x -> zv.jniServerReply(MIN, x), ok, SERVER_REPLY, called));
            cases.add(out("jniServerNotify", o, x -> zv.jniServerNotify(MAX, x), ok, SERVER_NOTIFY, called));
            cases.add(out("jniLanScanResult", o, x -> zv.jniLanScanResult(MIN, x), ERR_BRIDGE, LAN_SCAN_RESULT,
                    called));
            int missing = called ? ERR_FIELD_MISSING : ERR_BRIDGE;
            cases.add(out("jniPeerFwdStatus", o, x -> zv.jniPeerFwdStatus(MIN, x), missing, FWD_STATUS, called));
            cases.add(out("jniPeerFwdStatistic", o, x -> zv.jniPeerFwdStatistic(MAX, x), missing, FWD_STATISTIC,
                    called));
            cases.add(out("jniPeerFwdStatUsed", o, x -> zv.jniPeerFwdStatUsed(-1, x), missing, FWD_STAT_USED,
                    called));
        }
        // Out-objects of another method's class, which has none of the fields.
        cases.add(out("jniInfo", new zvJniConnect.OutEvent(), x -> zv.jniInfo(1, 2, x), 0, INFO, true));
        cases.add(out("jniLanScanResult", new zvJniConnect.OutLanScanResult.Item(),
                x -> zv.jniLanScanResult(1, x), ERR_BRIDGE, LAN_SCAN_RESULT, true));
        cases.add(out("jniPeerFwdStatUsed", new zvJniConnect.OutPeerFwdStatistic(), x -> zv.jniPeerFwdStatUsed(1, x),
                ERR_FIELD_MISSING, FWD_STAT_USED, true));
        return cases.stream();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("badInputs")
    void eachBadInputGetsItsDocumentedResult(String what, ToIntFunction<zvJniConnect> call, int expected, int op,
            boolean libraryCalled, Object out) {
        Map<String, Object> before = snapshot(out);
        assertEquals(expected, call.applyAsInt(zv));
        assertEquals(libraryCalled ? 1 : 0, calls(op), libraryCalled ? "the library is called" : "not called");
        if (before != null) Fields.assertWritten(before, Map.of(), out);
    }

    /** The fields of an out-object whose class the tests own (java.base classes cannot be read reflectively). */
    private static Map<String, Object> snapshot(Object o) {
        return o != null && o.getClass().getName().startsWith("com.zelvane.") ? Fields.of(o) : null;
    }
}
