package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.ModifiedUtf8;
import com.zelvane.connect.testing.StandIn;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.function.Consumer;
import java.util.function.Supplier;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Every method against a library that answers with adversarial but ABI-legal data: random codes and out-ints,
 * unterminated texts, bytes that are not modified UTF-8, counts past the room given, random records. The stand-in
 * records what it answered, so every result and every field is checked against exactly what the method must make of
 * that answer. The seed is printed; {@code -Dzv.hostile.seed=N} replays a run, {@code -Dzv.hostile.calls=N} sets the
 * calls per method (fewer where the VM runs under emulation).
 */
class HostileLibraryTest {
    private static final int CALLS_PER_METHOD = Integer.getInteger("zv.hostile.calls", 5000);
    private static final int ERR_BRIDGE = zvJniConnect.ERR_BRIDGE;
    private static final int DEFAULT_PRIO_IN = zvJniConnect.DEFAULT_PRIO;
    private static final String UNTOUCHED = "untouched";
    private static final byte[] UNTOUCHED_BYTES = {1, 2, 3};

    private final zvJniConnect zv = new zvJniConnect();
    private Random rnd;
    private int recvPrio;  // the switch, as the configurations the library accepted set it

    @AfterEach
    void resetLibrary() {
        StandIn.reset();
    }

    @Test
    void everyMethodMakesOfAnyLibraryAnswerOnlyWhatItMayReturn() {
        long seed = Long.getLong("zv.hostile.seed", new Random().nextLong());
        System.out.println("hostile library seed " + seed + " (replay: -Dzv.hostile.seed=" + seed + ")");
        StandIn.reset();
        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){0}"));
        recvPrio = 0;
        StandIn.hostile(seed);
        rnd = new Random(seed);

        List<Consumer<Random>> methods = List.of(r -> setConfig(), r -> initialize(), r -> passThroughs(),
                r -> version(), r -> self(), r -> open(), r -> event(), r -> info(), r -> write(), r -> read(),
                r -> peek(), r -> serverRequest(), r -> serverReply(), r -> serverNotify(), r -> lanScanResult(),
                r -> fwdReaders(), r -> fwdCfg());
        for (int i = 0; i < CALLS_PER_METHOD * methods.size(); i++) {
            try {
                methods.get(rnd.nextInt(methods.size())).accept(rnd);
            } catch (AssertionError e) {
                throw new AssertionError("seed " + seed + ", call " + i + ": " + e.getMessage(), e);
            }
        }
    }

    // ---- inputs -------------------------------------------------------------------------------------------------

    private int anyInt() {
        switch (rnd.nextInt(5)) {
            case 0: return 0;
            case 1: return Integer.MIN_VALUE;
            case 2: return Integer.MAX_VALUE;
            default: return rnd.nextInt();
        }
    }

    private static final String[] TEXTS = {"", "peer", "\uD83D\uDE00 outside the BMP", "embedded\u0000NUL",
        "\u00e9t\u00e9", "x".repeat(3000), "(InputRecvPrio){1}", "(InputRecvPrio){0}", "(InputRecvPrio)(X){-7}",
        "(InputRecvPrio){99999999999999}", "(InputRecvPrio){ \t+12abc}", "(InputRecvPrio)", "(inputrecvprio){5}",
        "(A){3}(InputRecvPrio)", "(InputRecvPrio){\u0000 9}", "(InputRecvPrio){\uD83D\uDE00}"};

    /** A text, or now and then null (which no method hands to the library). */
    private String anyText() {
        return rnd.nextInt(12) == 0 ? null : TEXTS[rnd.nextInt(TEXTS.length)];
    }

    // ---- checks -------------------------------------------------------------------------------------------------

    /** The library was called (once more than before) and got the text's modified UTF-8 bytes. */
    private static void assertGot(int op, int callsBefore, int index, String text) {
        assertEquals(callsBefore + 1, calls(op), "op " + op + " called once");
        assertArrayEquals(ModifiedUtf8.encode(text), StandIn.text(op, index), "op " + op + " text");
    }

    /** An input the bridge refuses (null, or no room) gets ERR_BRIDGE and no library call. True if it was one. */
    private static boolean refused(boolean bad, int op, int callsBefore, int result) {
        if (!bad) return false;
        assertEquals(ERR_BRIDGE, result, "op " + op + " refused");
        assertEquals(callsBefore, calls(op), "op " + op + " not called");
        return true;
    }

    /** An out-object, or now and then null. */
    private <T> T sometimesNull(Supplier<T> make) {
        return rnd.nextInt(20) == 0 ? null : make.get();
    }

    /** The string a method makes of a text slot the library filled, checked as far as its bytes decide it. */
    private static void assertSlotText(byte[] area, int offset, int width, String actual, String what) {
        assertNotNull(actual, what);
        int end = offset;
        while (end < offset + width && area[end] != 0) end++;
        byte[] text = Arrays.copyOfRange(area, offset, end);
        String expected = ModifiedUtf8.decode(text);
        if (expected != null) {
            // Compared char by char: the VM makes of some over-long forms (E0 80 80 for NUL) a string of the
            // same chars that equals() still tells apart, as it is stored with the wider coding.
            if (!Arrays.equals(expected.toCharArray(), actual.toCharArray())) {
                fail(what + ": from bytes " + hex(text) + " expected chars " + chars(expected) + " but got "
                        + chars(actual));
            }
        } else {
            assertTrue(actual.length() <= text.length, what + " is longer than its slot's text");
        }
    }

    private static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02x ", x & 0xff));
        return s.toString().trim();
    }

    private static String chars(String s) {
        StringBuilder b = new StringBuilder();
        s.chars().forEach(c -> b.append(String.format("%04x ", c)));
        return b.toString().trim();
    }

    // ---- the methods --------------------------------------------------------------------------------------------

    private void setConfig() {
        String text = anyText();
        int before = calls(SET_CONFIG);
        int result = zv.jniSetConfig(text);
        if (refused(text == null, SET_CONFIG, before, result)) return;
        assertGot(SET_CONFIG, before, 0, text);
        int r = answer(SET_CONFIG)[0];
        assertEquals(r, result);
        if (r == 0) {
            Integer value = RecvPrioModel.parse(text);
            if (value != null) recvPrio = value;
        }
    }

    private void initialize() {
        String[] s = {anyText(), anyText(), anyText(), anyText(), anyText()};
        int before = calls(INITIALIZE);
        int result = zv.jniInitialize(anyInt(), s[0], s[1], s[2], s[3], s[4], anyInt(), anyInt(), anyInt(), anyInt(),
                anyInt(), anyInt(), anyInt(), anyInt());
        if (refused(s[0] == null || s[1] == null || s[2] == null || s[4] == null, INITIALIZE, before, result)) return;
        assertGot(INITIALIZE, before, 3, s[4]);
        int[] a = answer(INITIALIZE);
        assertEquals(a[0] != 0 ? a[0] : a[1], result);
    }

    /** The methods whose result is the library's, unchanged, with their ints passed in order. */
    private void passThroughs() {
        int h = anyInt(), x = anyInt(), y = anyInt();
        int op, result;
        int[] args;
        switch (rnd.nextInt(6)) {
            case 0: op = CLEANUP; args = new int[] {h}; result = zv.jniCleanup(h); break;
            case 1: op = LOGIN_NOW; args = new int[] {h, x}; result = zv.jniLoginNow(h, x); break;
            case 2: op = CLOSE; args = new int[] {h, x}; result = zv.jniClose(h, x); break;
            case 3: op = CONNECTED; args = new int[] {h, x}; result = zv.jniConnected(h, x); break;
            case 4: op = PEND; args = new int[] {h, x, y}; result = zv.jniPend(h, x, y); break;
            default: op = LAN_SCAN_START; args = new int[] {h}; result = zv.jniLanScanStart(h);
        }
        assertArrayEquals(args, ints(op), "op " + op + " ints");
        assertEquals(answer(op)[0], result, "op " + op + " result");
    }

    private void version() {
        String v = zv.jniVersion();
        assertSlotText(written(VERSION), 0, 128, v, "version");
    }

    private void self() {
        String s = zv.jniSelf(anyInt());
        assertSlotText(written(SELF), 0, 128, s, "own identity");
    }

    private void open() {
        String peer = anyText();
        int before = calls(OPEN);
        int result = zv.jniOpen(anyInt(), peer);
        if (refused(peer == null, OPEN, before, result)) return;
        assertGot(OPEN, before, 0, peer);
        int[] a = answer(OPEN);
        assertEquals(a[0] != 0 ? a[0] : a[1], result);
    }

    private void event() {
        zvJniConnect.OutEvent out = sometimesNull(zvJniConnect.OutEvent::new);
        if (out != null) {
            out.iEventNow = 111;
            out.iSessNow = 222;
            out.iPrio = 333;
        }
        int before = calls(EVENT);
        int result = zv.jniEvent(anyInt(), anyInt(), out);
        if (refused(out == null, EVENT, before, result)) return;
        assertEquals(DEFAULT_PRIO_IN, ints(EVENT)[4], "the event priority starts at 4 whatever the switch");
        int[] a = answer(EVENT);
        if (a[0] != 0) {
            assertEquals(a[0], result);
            assertArrayEquals(new int[] {111, 222, 333}, new int[] {out.iEventNow, out.iSessNow, out.iPrio});
        } else {
            assertEquals(0, result);
            assertArrayEquals(new int[] {a[1], a[2], a[3]}, new int[] {out.iEventNow, out.iSessNow, out.iPrio});
        }
    }

    private void info() {
        zvJniConnect.OutInfo out = sometimesNull(zvJniConnect.OutInfo::new);
        if (out != null) {
            out.sPeerID = out.sAddrPub = out.sAddrPriv = out.sListenID = UNTOUCHED;
            out.iCnntType = 444;
        }
        int before = calls(INFO);
        int result = zv.jniInfo(anyInt(), anyInt(), out);
        if (refused(out == null, INFO, before, result)) return;
        int r = answer(INFO)[0];
        if (r != 0) {
            assertEquals(r, result);
            assertEquals(List.of(UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED, 444),
                    List.of(out.sPeerID, out.sAddrPub, out.sAddrPriv, out.sListenID, out.iCnntType));
            return;
        }
        assertEquals(0, result);
        byte[] record = written(INFO);
        assertEquals(400, record.length);
        assertSlotText(record, 0, 128, out.sPeerID, "sPeerID");
        assertSlotText(record, 128, 64, out.sAddrPub, "sAddrPub");
        assertSlotText(record, 192, 64, out.sAddrPriv, "sAddrPriv");
        assertSlotText(record, 256, 128, out.sListenID, "sListenID");
        assertEquals(ByteBuffer.wrap(record).order(ByteOrder.nativeOrder()).getInt(384), out.iCnntType);
    }

    private void write() {
        byte[] data;
        switch (rnd.nextInt(10)) {
            case 0: data = null; break;
            case 1: data = new byte[0]; break;
            default:
                data = new byte[1 + rnd.nextInt(rnd.nextBoolean() ? 16 : 8192)];
                rnd.nextBytes(data);
        }
        int before = calls(WRITE);
        int h = anyInt(), s = anyInt(), option = anyInt();
        int result = zv.jniWrite(h, s, data, option);
        if (refused(data == null || data.length == 0, WRITE, before, result)) return;
        assertEquals(before + 1, calls(WRITE));
        assertArrayEquals(new int[] {h, s, data.length, option}, ints(WRITE));
        assertArrayEquals(data, bytes(WRITE));
        assertEquals(answer(WRITE)[0], result);
    }

    private void read() {
        int size = rnd.nextInt(10) == 0 ? -rnd.nextInt(3) : 1 + rnd.nextInt(rnd.nextBoolean() ? 16 : 4096);
        zvJniConnect.OutRead out = sometimesNull(zvJniConnect.OutRead::new);
        int prio = anyInt();
        if (out != null) {
            out.iPrio = prio;
            out.byBuf = UNTOUCHED_BYTES;
        }
        int before = calls(READ);
        int result = zv.jniRead(anyInt(), anyInt(), size, out);
        if (refused(out == null || size <= 0, READ, before, result)) return;
        assertEquals(size, ints(READ)[2]);
        assertEquals(recvPrio != 0 ? prio : DEFAULT_PRIO_IN, ints(READ)[3], "the priority read from");
        int[] a = answer(READ);
        int n = a[0];
        if (n <= 0 || n > size) {
            // Nothing received, or a count past the buffer the library was given: nothing is handed on.
            assertEquals(n <= 0 ? n : ERR_BRIDGE, result);
            assertSame(UNTOUCHED_BYTES, out.byBuf);
            assertEquals(prio, out.iPrio);
            return;
        }
        assertEquals(n, result);
        assertArrayEquals(Arrays.copyOf(written(READ), n), out.byBuf);
        assertEquals(a[1], out.iPrio);
    }

    private void peek() {
        zvJniConnect.OutRead out = sometimesNull(zvJniConnect.OutRead::new);
        int prio = anyInt();
        if (out != null) {
            out.iPrio = prio;
            out.byBuf = UNTOUCHED_BYTES;
        }
        int before = calls(PEEK);
        int result = zv.jniPeek(anyInt(), anyInt(), out);
        if (refused(out == null, PEEK, before, result)) return;
        assertEquals(recvPrio != 0 ? prio : DEFAULT_PRIO_IN, ints(PEEK)[2], "the priority peeked at");
        int[] a = answer(PEEK);
        assertEquals(a[0], result);
        assertEquals(a[0] > 0 ? a[1] : prio, out.iPrio);
        assertSame(UNTOUCHED_BYTES, out.byBuf);
    }

    private void serverRequest() {
        String text = anyText();
        int before = calls(SERVER_REQUEST);
        int result = zv.jniServerRequest(anyInt(), text, anyInt());
        if (refused(text == null, SERVER_REQUEST, before, result)) return;
        assertGot(SERVER_REQUEST, before, 0, text);
        assertEquals(answer(SERVER_REQUEST)[0], result);
    }

    private void serverReply() {
        zvJniConnect.OutServerReply out = sometimesNull(zvJniConnect.OutServerReply::new);
        if (out != null) {
            out.sData = UNTOUCHED;
            out.iParam = 555;
        }
        int before = calls(SERVER_REPLY);
        int result = zv.jniServerReply(anyInt(), out);
        if (refused(out == null, SERVER_REPLY, before, result)) return;
        int[] a = answer(SERVER_REPLY);
        if (a[0] != 0) {
            assertEquals(a[0], result);
            assertEquals(List.of(UNTOUCHED, 555), List.of(out.sData, out.iParam));
            return;
        }
        assertEquals(0, result);
        assertSlotText(written(SERVER_REPLY), 0, 1024, out.sData, "reply");
        assertEquals(a[1], out.iParam);
    }

    private void serverNotify() {
        zvJniConnect.OutServerNotify out = sometimesNull(zvJniConnect.OutServerNotify::new);
        if (out != null) out.sData = UNTOUCHED;
        int before = calls(SERVER_NOTIFY);
        int result = zv.jniServerNotify(anyInt(), out);
        if (refused(out == null, SERVER_NOTIFY, before, result)) return;
        int r = answer(SERVER_NOTIFY)[0];
        if (r != 0) {
            assertEquals(r, result);
            assertSame(UNTOUCHED, out.sData);
            return;
        }
        assertEquals(0, result);
        assertSlotText(written(SERVER_NOTIFY), 0, 2048, out.sData, "notification");
    }

    private static final zvJniConnect.OutLanScanResult.Item[] UNTOUCHED_ITEMS = {};

    private void lanScanResult() {
        zvJniConnect.OutLanScanResult out = sometimesNull(zvJniConnect.OutLanScanResult::new);
        if (out != null) out.Result = UNTOUCHED_ITEMS;
        int before = calls(LAN_SCAN_RESULT);
        int result = zv.jniLanScanResult(anyInt(), out);
        if (refused(out == null, LAN_SCAN_RESULT, before, result)) return;
        assertEquals(32, ints(LAN_SCAN_RESULT)[1], "room for 32 records");
        int n = answer(LAN_SCAN_RESULT)[0];
        if (n < 0 || n > 32) {
            assertEquals(n < 0 ? n : ERR_BRIDGE, result);
            assertSame(UNTOUCHED_ITEMS, out.Result);
            return;
        }
        assertEquals(n, result);
        assertEquals(n, out.Result.length);
        byte[] records = written(LAN_SCAN_RESULT);
        for (int i = 0; i < n; i++) {
            assertSlotText(records, 192 * i + 64, 128, out.Result[i].sID, "item " + i + " sID");
            assertSlotText(records, 192 * i, 64, out.Result[i].sAddr, "item " + i + " sAddr");
        }
    }

    private void fwdReaders() {
        int which = rnd.nextInt(3);
        Object out = rnd.nextInt(20) == 0 ? null : presetFwd(which);
        int op = which == 0 ? FWD_STATUS : which == 1 ? FWD_STATISTIC : FWD_STAT_USED;
        int[] before = fwdFields(out);
        int calls = calls(op);
        int h = anyInt();
        int result = which == 0 ? zv.jniPeerFwdStatus(h, out)
                : which == 1 ? zv.jniPeerFwdStatistic(h, out) : zv.jniPeerFwdStatUsed(h, out);
        if (refused(out == null, op, calls, result)) return;
        int[] a = answer(op);
        if (a[0] != 0) {
            assertEquals(a[0], result);
            assertArrayEquals(before, fwdFields(out));
        } else {
            assertEquals(0, result);
            assertArrayEquals(Arrays.copyOfRange(a, 1, a.length), fwdFields(out));
        }
    }

    /** A reader's out-object whose fields hold values no library answer is compared with by chance alone. */
    private static Object presetFwd(int which) {
        if (which == 0) {
            zvJniConnect.OutPeerFwdStatus s = new zvJniConnect.OutPeerFwdStatus();
            s.iStatus = 7001;
            s.iSessCount = 7002;
            return s;
        }
        if (which == 1) {
            zvJniConnect.OutPeerFwdStatistic s = new zvJniConnect.OutPeerFwdStatistic();
            s.iSpeed = 7003;
            s.iByteCount = 7004;
            return s;
        }
        zvJniConnect.OutPeerFwdStatUsed s = new zvJniConnect.OutPeerFwdStatUsed();
        s.iSendSpeed = 7005;
        s.iSendByteCount = 7006;
        s.iRecvSpeed = 7007;
        s.iRecvByteCount = 7008;
        return s;
    }

    private static int[] fwdFields(Object o) {
        if (o instanceof zvJniConnect.OutPeerFwdStatus) {
            zvJniConnect.OutPeerFwdStatus s = (zvJniConnect.OutPeerFwdStatus) o;
            return new int[] {s.iStatus, s.iSessCount};
        }
        if (o instanceof zvJniConnect.OutPeerFwdStatistic) {
            zvJniConnect.OutPeerFwdStatistic s = (zvJniConnect.OutPeerFwdStatistic) o;
            return new int[] {s.iSpeed, s.iByteCount};
        }
        if (o instanceof zvJniConnect.OutPeerFwdStatUsed) {
            zvJniConnect.OutPeerFwdStatUsed s = (zvJniConnect.OutPeerFwdStatUsed) o;
            return new int[] {s.iSendSpeed, s.iSendByteCount, s.iRecvSpeed, s.iRecvByteCount};
        }
        return null;
    }

    private void fwdCfg() {
        String text = anyText();
        int before = calls(FWD_CFG);
        int result = zv.jniPeerFwdCfg(anyInt(), anyInt(), anyInt(), anyInt(), anyInt(), text);
        if (refused(text == null, FWD_CFG, before, result)) return;
        assertGot(FWD_CFG, before, 0, text);
        assertEquals(answer(FWD_CFG)[0], result);
    }
}
