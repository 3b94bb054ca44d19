package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Fields;
import com.zelvane.connect.testing.FreshLibrary;
import com.zelvane.connect.testing.FwdReader;
import com.zelvane.connect.testing.JniFault;
import com.zelvane.connect.testing.JniFault.Point;
import com.zelvane.connect.testing.Records;
import com.zelvane.connect.testing.StandIn;
import com.zelvane.connect.zvJniConnect.OutLanScanResult.Item;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import java.util.function.Function;
import java.util.function.Supplier;
import java.util.function.UnaryOperator;
import java.util.stream.Collectors;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.DynamicContainer;
import org.junit.jupiter.api.DynamicNode;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Every method with each of its failable JNI calls failing in turn, in the real VM. For each method the run without a
 * failure learns the failable calls it makes on its fullest path; then for every k the k-th of them fails, as the VM
 * fails it, and the result, every field of the out-object and the library's call must be what the method's rules give
 * for that failure. The rules are one table per method, keyed by which call failed and for which field or text, never
 * by position. The wrapper also checks each run: no JNI call with an exception pending, every text read released, no
 * exception left pending, no frame over its room for local references.
 */
class JniFailureTest {
    static final int ERR = zvJniConnect.ERR_BRIDGE;
    static final int SCAN = Records.SCAN_MAX;

    private static final zvJniConnect zv = new zvJniConnect();
    /** The most local references each case held at once, over all its runs. */
    private static final Map<String, Integer> peaks = new TreeMap<>();

    /**
     * What a call must give: its result, the fields it writes with their values (every other field keeps what it
     * held), the ints the library was given (null: the library was not called), and, where the call may change it,
     * the state of the receive-priority switch afterwards (null: not looked at).
     */
    static final class Outcome {
        private final Object result;
        private final Map<String, Object> written;
        private final int[] library;
        private final Boolean switchOn;

        Outcome(Object result, Map<String, Object> written, int[] library, Boolean switchOn) {
            this.result = result;
            this.written = written;
            this.library = library;
            this.switchOn = switchOn;
        }

        Object result() {
            return result;
        }

        Map<String, Object> written() {
            return written;
        }

        int[] library() {
            return library;
        }

        Boolean switchOn() {
            return switchOn;
        }

        Outcome result(Object r) {
            return new Outcome(r, written, library, switchOn);
        }

        Outcome without(String field) {
            Map<String, Object> w = new LinkedHashMap<>(written);
            w.remove(field);
            return new Outcome(result, w, library, switchOn);
        }

        Outcome with(String field, Object value) {
            Map<String, Object> w = new LinkedHashMap<>(written);
            w.put(field, value);
            return new Outcome(result, w, library, switchOn);
        }

        Outcome library(int... ints) {
            return new Outcome(result, written, ints, switchOn);
        }

        Outcome switchOn(boolean on) {
            return new Outcome(result, written, library, on);
        }
    }

    // The kinds of rule, each given the outcome without a failure.

    /** A refusal before the library call: ERR_BRIDGE, library not called, nothing written. */
    static final UnaryOperator<Outcome> REFUSED =
            ok -> new Outcome(ERR, Map.of(), null, ok.switchOn() == null ? null : false);
    /** The out-object's class not obtained after the call: ERR_BRIDGE, nothing written. */
    static final UnaryOperator<Outcome> NO_CLASS = ok -> new Outcome(ERR, Map.of(), ok.library(), null);

    /** A field looked up and not found: skipped, the result unaffected. */
    static UnaryOperator<Outcome> skipped(String field) {
        return ok -> ok.without(field);
    }

    /** Output that could not be created for a field: that field untouched, the others written, ERR_BRIDGE. */
    static UnaryOperator<Outcome> notCreated(String field) {
        return ok -> ok.without(field).result(ERR);
    }

    /** One method on one path: the library's script, the out-object, the call and the rules for its failures. */
    static final class Case {
        final String name;
        final int op;
        Runnable prepare = () -> { };
        Supplier<Object> out = () -> null;
        Function<Object, Object> call;
        Outcome success;
        /** A failable call's detail (a text, a length) to the field or argument it is for. */
        final Map<String, String> names = new HashMap<>();
        final Map<String, UnaryOperator<Outcome>> rules = new LinkedHashMap<>();

        Case(String name, int op) {
            this.name = name;
            this.op = op;
        }

        Case prepare(Runnable p) {
            prepare = p;
            return this;
        }

        Case out(Supplier<Object> o) {
            out = o;
            return this;
        }

        Case call(Function<Object, Object> c) {
            call = c;
            return this;
        }

        Case success(Object result, int[] library, Object... fieldsAndValues) {
            Map<String, Object> w = new LinkedHashMap<>();
            for (int i = 0; i < fieldsAndValues.length; i += 2) {
                w.put((String) fieldsAndValues[i], fieldsAndValues[i + 1]);
            }
            success = new Outcome(result, w, library, null);
            return this;
        }

        /** The call may turn the receive-priority switch on; it starts off. */
        Case switchOnAfter() {
            success = success.switchOn(true);
            return this;
        }

        Case name(String detail, String name) {
            names.put(detail, name);
            return this;
        }

        Case rule(String failure, UnaryOperator<Outcome> rule) {
            rules.put(failure, rule);
            return this;
        }

        /** How the table names a failable call: function, then the field, text or argument it was for. */
        String key(Point p) {
            String detail = p.function().equals("GetFieldID") ? p.detail().split(" ")[0] : p.detail();
            String key = (p.function() + " " + names.getOrDefault(detail, detail)).trim();
            return p.occurrence() > 1 ? key + " #" + p.occurrence() : key;
        }
    }

    static int[] ints(int... v) {
        return v;
    }

    // ---- the cases -------------------------------------------------------------------------------------------------

    static List<Case> cases() {
        List<Case> cases = new ArrayList<>();

        cases.add(new Case("jniSetConfig", SET_CONFIG)
                .prepare(() -> {
                    FreshLibrary.setSwitch(false);
                    willReturn(SET_CONFIG, 0);
                })
                .call(o -> JniFault.jniSetConfig("(InputRecvPrio){1}"))
                .success(0, ints())
                .switchOnAfter()
                .name("(InputRecvPrio){1}", "config")
                .rule("GetStringUTFChars config", REFUSED));

        cases.add(new Case("jniInitialize", INITIALIZE)
                .prepare(() -> script(INITIALIZE, 0, ints(1234), null))
                .call(o -> JniFault.jniInitialize(7, "s1", "s2", "s3", "s4", "s5", 1, 2, 3, 4, 5, 6, 7, 8))
                .success(1234, ints(7, 0))
                .rule("GetStringUTFChars s1", REFUSED).rule("GetStringUTFChars s2", REFUSED)
                .rule("GetStringUTFChars s3", REFUSED).rule("GetStringUTFChars s5", REFUSED));

        cases.add(passThrough("jniCleanup", CLEANUP, o -> JniFault.jniCleanup(3), ints(3)));
        cases.add(passThrough("jniLoginNow", LOGIN_NOW, o -> JniFault.jniLoginNow(3, -4), ints(3, -4)));
        cases.add(passThrough("jniClose", CLOSE, o -> JniFault.jniClose(3, 5), ints(3, 5)));
        cases.add(passThrough("jniConnected", CONNECTED, o -> JniFault.jniConnected(3, 5), ints(3, 5)));
        cases.add(passThrough("jniPend", PEND, o -> JniFault.jniPend(3, 5, 9), ints(3, 5, 9)));
        cases.add(passThrough("jniLanScanStart", LAN_SCAN_START, o -> JniFault.jniLanScanStart(3), ints(3)));

        cases.add(new Case("jniVersion", VERSION)
                .prepare(() -> script(VERSION, 0, null, cText("version-text")))
                .call(o -> JniFault.jniVersion())
                .success("version-text", ints(128))
                .rule("NewStringUTF version-text", ok -> ok.result(null)));
        cases.add(new Case("jniSelf", SELF)
                .prepare(() -> script(SELF, 0, null, cText("self-text")))
                .call(o -> JniFault.jniSelf(3))
                .success("self-text", ints(3, 128))
                .rule("NewStringUTF self-text", ok -> ok.result(null)));

        cases.add(new Case("jniOpen", OPEN)
                .prepare(() -> script(OPEN, 0, ints(-55), null))
                .call(o -> JniFault.jniOpen(3, "peer"))
                .success(-55, ints(3, 0))
                .rule("GetStringUTFChars peer", REFUSED));

        cases.add(new Case("jniEvent", EVENT)
                .prepare(() -> script(EVENT, 0, ints(11, 12, 6), null))
                .out(() -> {
                    zvJniConnect.OutEvent e = new zvJniConnect.OutEvent();
                    e.iEventNow = -1;
                    e.iSessNow = -2;
                    e.iPrio = -3;
                    return e;
                })
                .call(o -> JniFault.jniEvent(3, 100, o))
                .success(0, ints(3, 100, 0, 0, 4), "iEventNow", 11, "iSessNow", 12, "iPrio", 6)
                .rule("GetObjectClass", NO_CLASS)
                .rule("GetFieldID iEventNow", skipped("iEventNow"))
                .rule("GetFieldID iSessNow", skipped("iSessNow"))
                .rule("GetFieldID iPrio", skipped("iPrio")));

        Case info = new Case("jniInfo", INFO)
                .prepare(() -> script(INFO, 0, null, infoRecord()))
                .out(() -> {
                    zvJniConnect.OutInfo i = new zvJniConnect.OutInfo();
                    i.sPeerID = "old peer";
                    i.sAddrPub = "old pub";
                    i.sAddrPriv = "old priv";
                    i.sListenID = "old listen";
                    i.iCnntType = -9;
                    return i;
                })
                .call(o -> JniFault.jniInfo(3, 5, o))
                .success(0, ints(3, 5), "sPeerID", "peer-id", "sAddrPub", "addr-pub", "sAddrPriv", "addr-priv",
                        "sListenID", "listen-id", "iCnntType", 17)
                .rule("GetObjectClass", NO_CLASS)
                .rule("GetFieldID iCnntType", skipped("iCnntType"));
        INFO_TEXTS.forEach((field, text) -> info.name(text, field).rule("GetFieldID " + field, skipped(field))
                .rule("NewStringUTF " + field, notCreated(field)));
        cases.add(info);

        cases.add(new Case("jniWrite", WRITE)
                .prepare(() -> willReturn(WRITE, 3))
                .call(o -> JniFault.jniWrite(3, 5, new byte[] {1, 2, 3}, 9))
                .success(3, ints(3, 5, 3, 9))
                .name("0 3", "data")
                .rule("GetByteArrayRegion data", REFUSED));

        for (boolean on : new boolean[] {true, false}) {
            String path = on ? " (switch on)" : " (switch off)";
            int prioIn = on ? 2 : 4;
            Case read = new Case("jniRead" + path, READ)
                    .prepare(() -> {
                        FreshLibrary.setSwitch(on);
                        script(READ, 5, ints(6), new byte[] {1, 2, 3, 4, 5});
                    })
                    .out(JniFailureTest::readOut)
                    .call(o -> JniFault.jniRead(3, 5, 8, o))
                    .success(5, ints(3, 5, 8, prioIn), "byBuf", new byte[] {1, 2, 3, 4, 5}, "iPrio", 6)
                    .name("5", "byBuf").name("0 5", "byBuf")
                    .rule("GetFieldID byBuf", skipped("byBuf"))
                    .rule("NewByteArray byBuf", notCreated("byBuf"))
                    .rule("SetByteArrayRegion byBuf", notCreated("byBuf"));
            Case peek = new Case("jniPeek" + path, PEEK)
                    .prepare(() -> {
                        FreshLibrary.setSwitch(on);
                        script(PEEK, 1, ints(6), null);
                    })
                    .out(JniFailureTest::readOut)
                    .call(o -> JniFault.jniPeek(3, 5, o))
                    .success(1, ints(3, 5, prioIn), "iPrio", 6);
            for (Case c : List.of(read, peek)) {
                if (on) {
                    // Before the call, a class or field not found only means the default priority; after it, the
                    // class is obtained again and the output written as usual.
                    int[] withDefault = c == read ? ints(3, 5, 8, 4) : ints(3, 5, 4);
                    c.rule("GetObjectClass", ok -> ok.library(withDefault))
                            .rule("GetFieldID iPrio", ok -> ok.library(withDefault))
                            .rule("GetFieldID iPrio #2", skipped("iPrio"));
                } else {
                    c.rule("GetObjectClass", NO_CLASS).rule("GetFieldID iPrio", skipped("iPrio"));
                }
                cases.add(c);
            }
        }

        cases.add(new Case("jniServerRequest", SERVER_REQUEST)
                .prepare(() -> willReturn(SERVER_REQUEST, 2))
                .call(o -> JniFault.jniServerRequest(3, "request", 9))
                .success(2, ints(3, 9))
                .rule("GetStringUTFChars request", REFUSED));

        cases.add(new Case("jniServerReply", SERVER_REPLY)
                .prepare(() -> script(SERVER_REPLY, 0, ints(77), cText("reply")))
                .out(() -> {
                    zvJniConnect.OutServerReply r = new zvJniConnect.OutServerReply();
                    r.sData = "old";
                    r.iParam = -55;
                    return r;
                })
                .call(o -> JniFault.jniServerReply(3, o))
                .success(0, ints(3, 1024, 0), "sData", "reply", "iParam", 77)
                .name("reply", "sData")
                .rule("GetObjectClass", NO_CLASS)
                .rule("GetFieldID sData", skipped("sData"))
                .rule("NewStringUTF sData", notCreated("sData"))
                .rule("GetFieldID iParam", skipped("iParam")));

        cases.add(new Case("jniServerNotify", SERVER_NOTIFY)
                .prepare(() -> script(SERVER_NOTIFY, 0, null, cText("notice")))
                .out(() -> {
                    zvJniConnect.OutServerNotify n = new zvJniConnect.OutServerNotify();
                    n.sData = "old";
                    return n;
                })
                .call(o -> JniFault.jniServerNotify(3, o))
                .success(0, ints(3, 2048), "sData", "notice")
                .name("notice", "sData")
                .rule("GetObjectClass", NO_CLASS)
                .rule("GetFieldID sData", skipped("sData"))
                .rule("NewStringUTF sData", notCreated("sData")));

        cases.add(lanScan());

        for (FwdReader reader : FwdReader.values()) {
            cases.add(counters(reader));
        }

        cases.add(new Case("jniPeerFwdCfg", PEER_FWD_CFG)
                .prepare(() -> willReturn(PEER_FWD_CFG, 4))
                .call(o -> JniFault.jniPeerFwdCfg(3, 10, 11, 12, 13, "forwarding"))
                .success(4, ints(3, 10, 11, 12, 13))
                .rule("GetStringUTFChars forwarding", REFUSED));
        return cases;
    }

    /** A method that makes no JNI call: its result and the library's arguments, unchanged. */
    static Case passThrough(String name, int op, Function<Object, Object> call, int[] library) {
        return new Case(name, op).prepare(() -> willReturn(op, -6)).call(call).success(-6, library);
    }

    /** A peer-forwarding reader: every field or none. */
    static Case counters(FwdReader reader) {
        String[] fields = reader.fields();
        int op = reader.op;
        int[] values = IntStream.rangeClosed(1, fields.length).toArray();
        Object[] written = new Object[fields.length * 2];
        int[] library = new int[fields.length + 1];
        library[0] = 3;
        for (int i = 0; i < fields.length; i++) {
            written[2 * i] = fields[i];
            written[2 * i + 1] = values[i];
        }
        Case c = new Case(reader.toString(), op)
                .prepare(() -> script(op, 0, values, null))
                .out(() -> reader.preset(-100))
                .call(o -> reader.callFailing(3, o))
                .success(0, library, written)
                .rule("GetObjectClass", NO_CLASS);
        for (String f : fields) {
            c.rule("GetFieldID " + f, ok -> new Outcome(zvJniConnect.ERR_FIELD_MISSING, Map.of(), ok.library(), null));
        }
        return c;
    }

    /**
     * A full scan: 32 items; a failure for one item touches that item only, and the result is still 32. The wrapper
     * counts the local references of every run, so this is where a full scan is proved to stay within the 16 a
     * native method may hold (no VM's checker counts them).
     */
    static Case lanScan() {
        Records.Scan records = Records.scan(SCAN);
        List<List<String>> items = new ArrayList<>();
        for (int i = 0; i < SCAN; i++) {
            items.add(Arrays.asList("id-" + i, "addr-" + i));
        }
        Case c = new Case("jniLanScanResult", LAN_SCAN_RESULT)
                .prepare(() -> script(LAN_SCAN_RESULT, SCAN, null, records.bytes))
                .out(() -> {
                    zvJniConnect.OutLanScanResult r = new zvJniConnect.OutLanScanResult();
                    r.Result = new Item[0];
                    return r;
                })
                .call(o -> JniFault.jniLanScanResult(3, o))
                .success(SCAN, ints(3, SCAN), "Result", items)
                .name("com/zelvane/connect/zvJniConnect$OutLanScanResult$Item", "Item")
                .name(String.valueOf(SCAN), "Result")
                .rule("GetObjectClass", NO_CLASS)
                .rule("GetFieldID Result", NO_CLASS)
                .rule("FindClass Item", NO_CLASS)
                .rule("NewObjectArray Result", NO_CLASS)
                .rule("GetFieldID sID", ok -> ok.with("Result", alter(items, -1, 0)))
                .rule("GetFieldID sAddr", ok -> ok.with("Result", alter(items, -1, 1)));
        for (int i = 0; i < SCAN; i++) {
            int item = i;
            c.name("id-" + i, "sID " + i).name("addr-" + i, "sAddr " + i)
                    .rule("AllocObject" + (i > 0 ? " #" + (i + 1) : ""), ok -> ok.with("Result", alter(items, item, -1)))
                    .rule("SetObjectArrayElement " + i, ok -> ok.with("Result", alter(items, item, -1)))
                    .rule("NewStringUTF sID " + i, ok -> ok.with("Result", alter(items, item, 0)))
                    .rule("NewStringUTF sAddr " + i, ok -> ok.with("Result", alter(items, item, 1)));
        }
        return c;
    }

    /** The scan's items with one item (or all, for -1) missing (field -1) or one field of it null (0 sID, 1 sAddr). */
    static List<List<String>> alter(List<List<String>> items, int item, int field) {
        List<List<String>> altered = new ArrayList<>();
        for (int i = 0; i < items.size(); i++) {
            List<String> it = new ArrayList<>(items.get(i));
            if (item == -1 || item == i) {
                if (field < 0) {
                    it = null;
                } else {
                    it.set(field, null);
                }
            }
            altered.add(it);
        }
        return altered;
    }

    /** The texts of the session record by field, in record order. */
    static final Map<String, String> INFO_TEXTS = new LinkedHashMap<>();

    static {
        INFO_TEXTS.put("sPeerID", "peer-id");
        INFO_TEXTS.put("sAddrPub", "addr-pub");
        INFO_TEXTS.put("sAddrPriv", "addr-priv");
        INFO_TEXTS.put("sListenID", "listen-id");
    }

    static byte[] infoRecord() {
        List<String> t = new ArrayList<>(INFO_TEXTS.values());
        return Records.info(t.get(0), t.get(1), t.get(2), t.get(3), 17);
    }

    static Object readOut() {
        zvJniConnect.OutRead r = new zvJniConnect.OutRead();
        r.iPrio = 2;
        r.byBuf = new byte[] {9, 9};
        return r;
    }

    /** Whether the switch is on: a peek then takes the priority from the out-object. */
    static boolean switchIsOn() {
        StandIn.reset();
        willReturn(PEEK, 0);
        zvJniConnect.OutRead r = new zvJniConnect.OutRead();
        r.iPrio = 7;
        zv.jniPeek(1, 1, r);
        return StandIn.ints(PEEK)[2] == 7;
    }

    // ---- the runs ----------------------------------------------------------------------------------------------------

    /** What one run gave, read right after it. */
    static final class Run {
        private final Object result;
        private final Object out;
        private final Map<String, Object> before;
        private final List<Point> points;
        private final int failed;
        private final List<String> violations;
        private final int peak;

        Run(Object result, Object out, Map<String, Object> before, List<Point> points, int failed,
                List<String> violations, int peak) {
            this.result = result;
            this.out = out;
            this.before = before;
            this.points = points;
            this.failed = failed;
            this.violations = violations;
            this.peak = peak;
        }

        Object result() {
            return result;
        }

        Object out() {
            return out;
        }

        Map<String, Object> before() {
            return before;
        }

        List<Point> points() {
            return points;
        }

        int failed() {
            return failed;
        }

        List<String> violations() {
            return violations;
        }

        int peak() {
            return peak;
        }
    }

    static Run run(Case c, int failAt) {
        StandIn.reset();
        c.prepare.run();
        Object out = c.out.get();
        Map<String, Object> before = out == null ? Map.of() : Fields.of(out);
        JniFault.failAt(failAt);
        Object result;
        try {
            result = c.call.apply(out);
        } finally {
            JniFault.failAt(0);
        }
        Run r = new Run(result, out, before, JniFault.callPoints(), JniFault.failed(), JniFault.callViolations(),
                JniFault.localPeak());
        peaks.merge(c.name, r.peak(), Math::max);
        return r;
    }

    static void check(Case c, Outcome expected, Run r) {
        assertEquals(List.of(), r.violations(), "what the wrapper saw go wrong");
        assertEquals(expected.result(), r.result(), "result");
        if (r.out() != null) {
            Map<String, Object> now = Fields.of(r.out());
            for (Map.Entry<String, Object> field : r.before().entrySet()) {
                String name = field.getKey();
                if (expected.written().containsKey(name)) {
                    assertEquals(comparable(expected.written().get(name)), comparable(now.get(name)),
                            name + " should have been written");
                } else if (field.getValue() instanceof Integer) {
                    assertEquals(field.getValue(), now.get(name), name + " should be untouched");
                } else {
                    assertSame(field.getValue(), now.get(name), name + " should be untouched");
                }
            }
        }
        if (expected.library() == null) {
            assertEquals(0, calls(c.op), "the library should not have been called");
        } else {
            assertEquals(1, calls(c.op), "the library should have been called once");
            assertArrayEquals(expected.library(), StandIn.ints(c.op), "what the library was given");
        }
        if (expected.switchOn() != null) {
            assertEquals(expected.switchOn(), switchIsOn(), "the receive-priority switch afterwards");
        }
    }

    /** Arrays and scan items as values that compare by content. */
    static Object comparable(Object v) {
        if (v instanceof byte[]) {
            return Arrays.toString((byte[]) v);
        }
        if (v instanceof Item[]) {
            return Arrays.stream((Item[]) v).map(i -> i == null ? null : Arrays.asList(i.sID, i.sAddr))
                    .collect(Collectors.toList());
        }
        return v;
    }

    @TestFactory
    Stream<DynamicNode> everyFailableCallOfEveryMethodFailsAsItsRulesSay() {
        return cases().stream().map(c -> {
            Run full = run(c, 0);
            List<String> keys = full.points().stream().map(c::key).collect(Collectors.toList());
            System.out.println("injection points of " + c.name + " (" + keys.size() + "): "
                    + (keys.isEmpty() ? "none" : String.join(", ", keys)));
            List<DynamicNode> tests = new ArrayList<>();
            tests.add(DynamicTest.dynamicTest("without a failure", () -> {
                for (String key : keys) {
                    assertTrue(c.rules.containsKey(key), "no rule for the failable call " + key);
                }
                check(c, c.success, run(c, 0));
            }));
            for (int k = 1; k <= keys.size(); k++) {
                int failAt = k;
                String key = keys.get(k - 1);
                tests.add(DynamicTest.dynamicTest(k + ": " + key, () -> {
                    UnaryOperator<Outcome> rule = c.rules.get(key);
                    assertNotNull(rule, "no rule for the failable call " + key);
                    Run r = run(c, failAt);
                    assertEquals(failAt - 1, r.failed(), "the call made to fail");
                    assertEquals(key, c.key(r.points().get(r.failed())), "the call made to fail");
                    check(c, rule.apply(c.success), r);
                }));
            }
            return DynamicContainer.dynamicContainer(c.name, tests);
        });
    }

    /** The wrapper's own checks bite: each canary's misbehaviour is reported, and only that. */
    @ParameterizedTest(name = "canary {0}: {1}")
    @CsvSource(delimiter = '|', value = {
        "0|ReleaseStringUTFChars called with an exception pending",
        "1|text of GetStringUTFChars never released: canary text",
        "2|17 local references live in a frame with room for 16",
        "3|''",
        "4|5 local references live in a frame with room for 4",
        "5|''",
        "6|returned with an exception pending: java.lang.NoClassDefFoundError: no/such/Class"})
    void theWrapperReportsWhatItChecks(int kind, String expected) {
        assertEquals(expected.isEmpty() ? List.of() : List.of(expected), List.of(JniFault.canary(kind, "canary text")));
    }

    @AfterAll
    static void printPeaks() {
        StringBuilder s = new StringBuilder("local references, most held at once in one frame over all runs:");
        peaks.forEach((name, peak) -> s.append("\n  ").append(name).append(": ").append(peak));
        System.out.println(s);
    }
}
