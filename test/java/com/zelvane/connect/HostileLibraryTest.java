package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.FreshLibrary;
import com.zelvane.connect.testing.FwdReader;
import com.zelvane.connect.testing.ModifiedUtf8;
import com.zelvane.connect.testing.Records;
import com.zelvane.connect.testing.StandIn;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import java.util.function.Consumer;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Every method against a library that answers with adversarial but ABI-legal data: random codes and out-ints,
 * unterminated texts, bytes that are not modified UTF-8, counts past the room given, random records. The scripted
 * library records what it answered, so every result and every field is checked against exactly what the method must
 * make of that answer. The seed is printed; {@code -Dzv.hostile.seed=N} replays a run, {@code -Dzv.hostile.calls=N}
 * sets the calls per method (fewer where the VM runs under emulation). Every input here is one the module takes: those
 * it refuses never reach the library, and are RefusalTest's.
 */
class HostileLibraryTest {
    private static final int CALLS_PER_METHOD = Integer.getInteger("zv.hostile.calls", 5000);
    private static final int ERR_BRIDGE = zvJniConnect.ERR_BRIDGE;
    private static final int DEFAULT_PRIO_IN = zvJniConnect.DEFAULT_PRIO;
    private static final String UNTOUCHED = "untouched";
    private static final byte[] UNTOUCHED_BYTES = {1, 2, 3};

    private final zvJniConnect zv = new zvJniConnect();
    private Random rnd;
    private boolean switchOn;  // as the configurations the library accepted set it

    @AfterEach
    void resetLibrary() {
        StandIn.reset();
    }

    @Test
    void everyMethodMakesOfAnyLibraryAnswerOnlyWhatItMayReturn() {
        long seed = Long.getLong("zv.hostile.seed", new Random().nextLong());
        System.out.println("hostile library seed " + seed + " (replay: -Dzv.hostile.seed=" + seed + ")");
        FreshLibrary.setSwitch(false);
        switchOn = false;
        StandIn.hostile(seed);
        rnd = new Random(seed);

        List<Consumer<Random>> methods = List.of(r -> setConfig(), r -> initialize(),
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

    /** What a configuration text the library accepts does to the receive-priority switch. */
    private enum Effect {
        ON, OFF, UNCHANGED
    }

    /**
     * Texts for every method that takes one, each with what it does to the switch as a configuration: the number
     * after the first brace that follows the first {@code (InputRecvPrio)}, read as C reads a number (leading blanks
     * and a sign, then digits, saturated), turns it on unless it is 0; without that token and brace the switch stays.
     */
    private static final Object[][] TEXTS = {{"", Effect.UNCHANGED}, {"peer", Effect.UNCHANGED},
        {"\uD83D\uDE00 outside the BMP", Effect.UNCHANGED}, {"embedded\u0000NUL", Effect.UNCHANGED},
        {"\u00e9t\u00e9", Effect.UNCHANGED}, {"x".repeat(3000), Effect.UNCHANGED},
        {"(InputRecvPrio){1}", Effect.ON}, {"(InputRecvPrio){0}", Effect.OFF},
        {"(InputRecvPrio)(X){-7}", Effect.ON}, {"(InputRecvPrio){99999999999999}", Effect.ON},
        {"(InputRecvPrio){4294967296}", Effect.ON}, {"(InputRecvPrio){ \t+12abc}", Effect.ON},
        {"(InputRecvPrio)", Effect.UNCHANGED}, {"(inputrecvprio){5}", Effect.UNCHANGED},
        {"(A){3}(InputRecvPrio)", Effect.UNCHANGED}, {"(InputRecvPrio){\u0000 9}", Effect.OFF},
        {"(InputRecvPrio){\uD83D\uDE00}", Effect.OFF}};

    private Object[] anyEntry() {
        return TEXTS[rnd.nextInt(TEXTS.length)];
    }

    private String anyText() {
        return (String) anyEntry()[0];
    }

    // ---- checks -------------------------------------------------------------------------------------------------

    /** The library was called (once more than before) and got the text's modified UTF-8 bytes. */
    private static void assertGot(int op, int callsBefore, int index, String text) {
        assertEquals(callsBefore + 1, calls(op), "op " + op + " called once");
        assertArrayEquals(ModifiedUtf8.encode(text), StandIn.text(op, index), "op " + op + " text");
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
        Object[] entry = anyEntry();
        String text = (String) entry[0];
        int before = calls(SET_CONFIG);
        int result = zv.jniSetConfig(text);
        assertGot(SET_CONFIG, before, 0, text);
        int r = answer(SET_CONFIG)[0];
        assertEquals(r, result);
        if (r == 0 && entry[1] != Effect.UNCHANGED) switchOn = entry[1] == Effect.ON;
    }

    private void initialize() {
        // s4 is not passed on, so it may be null.
        String[] s = {anyText(), anyText(), anyText(), rnd.nextBoolean() ? null : anyText(), anyText()};
        int before = calls(INITIALIZE);
        int result = zv.jniInitialize(anyInt(), s[0], s[1], s[2], s[3], s[4], anyInt(), anyInt(), anyInt(), anyInt(),
                anyInt(), anyInt(), anyInt(), anyInt());
        assertGot(INITIALIZE, before, 3, s[4]);
        int[] a = answer(INITIALIZE);
        assertEquals(a[0] != 0 ? a[0] : a[1], result);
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
        assertGot(OPEN, before, 0, peer);
        int[] a = answer(OPEN);
        assertEquals(a[0] != 0 ? a[0] : a[1], result);
    }

    private void event() {
        zvJniConnect.OutEvent out = new zvJniConnect.OutEvent();
        out.iEventNow = 111;
        out.iSessNow = 222;
        out.iPrio = 333;
        int result = zv.jniEvent(anyInt(), anyInt(), out);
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
        zvJniConnect.OutInfo out = new zvJniConnect.OutInfo();
        out.sPeerID = out.sAddrPub = out.sAddrPriv = out.sListenID = UNTOUCHED;
        out.iCnntType = 444;
        int result = zv.jniInfo(anyInt(), anyInt(), out);
        int r = answer(INFO)[0];
        if (r != 0) {
            assertEquals(r, result);
            assertEquals(List.of(UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED, 444),
                    List.of(out.sPeerID, out.sAddrPub, out.sAddrPriv, out.sListenID, out.iCnntType));
            return;
        }
        assertEquals(0, result);
        byte[] record = written(INFO);
        assertEquals(Records.INFO_SIZE, record.length);
        String[] texts = {out.sPeerID, out.sAddrPub, out.sAddrPriv, out.sListenID};
        for (int i = 0; i < texts.length; i++) {
            assertSlotText(record, Records.INFO_SLOTS[i][0], Records.INFO_SLOTS[i][1], texts[i], "text " + i);
        }
        assertEquals(ByteBuffer.wrap(record).order(ByteOrder.nativeOrder()).getInt(Records.CNNT_TYPE), out.iCnntType);
    }

    private void write() {
        byte[] data = new byte[1 + rnd.nextInt(rnd.nextBoolean() ? 16 : 8192)];
        rnd.nextBytes(data);
        int before = calls(WRITE);
        int h = anyInt(), s = anyInt(), option = anyInt();
        int result = zv.jniWrite(h, s, data, option);
        assertEquals(before + 1, calls(WRITE));
        assertArrayEquals(new int[] {h, s, data.length, option}, ints(WRITE));
        assertArrayEquals(data, bytes(WRITE));
        assertEquals(answer(WRITE)[0], result);
    }

    private void read() {
        int size = 1 + rnd.nextInt(rnd.nextBoolean() ? 16 : 4096);
        zvJniConnect.OutRead out = new zvJniConnect.OutRead();
        int prio = anyInt();
        out.iPrio = prio;
        out.byBuf = UNTOUCHED_BYTES;
        int result = zv.jniRead(anyInt(), anyInt(), size, out);
        assertEquals(size, ints(READ)[2]);
        assertEquals(switchOn ? prio : DEFAULT_PRIO_IN, ints(READ)[3], "the priority read from");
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
        zvJniConnect.OutRead out = new zvJniConnect.OutRead();
        int prio = anyInt();
        out.iPrio = prio;
        out.byBuf = UNTOUCHED_BYTES;
        int result = zv.jniPeek(anyInt(), anyInt(), out);
        assertEquals(switchOn ? prio : DEFAULT_PRIO_IN, ints(PEEK)[2], "the priority peeked at");
        int[] a = answer(PEEK);
        assertEquals(a[0], result);
        assertEquals(a[0] > 0 ? a[1] : prio, out.iPrio);
        assertSame(UNTOUCHED_BYTES, out.byBuf);
    }

    private void serverRequest() {
        String text = anyText();
        int before = calls(SERVER_REQUEST);
        int result = zv.jniServerRequest(anyInt(), text, anyInt());
        assertGot(SERVER_REQUEST, before, 0, text);
        assertEquals(answer(SERVER_REQUEST)[0], result);
    }

    private void serverReply() {
        zvJniConnect.OutServerReply out = new zvJniConnect.OutServerReply();
        out.sData = UNTOUCHED;
        out.iParam = 555;
        int result = zv.jniServerReply(anyInt(), out);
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
        zvJniConnect.OutServerNotify out = new zvJniConnect.OutServerNotify();
        out.sData = UNTOUCHED;
        int result = zv.jniServerNotify(anyInt(), out);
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
        zvJniConnect.OutLanScanResult out = new zvJniConnect.OutLanScanResult();
        out.Result = UNTOUCHED_ITEMS;
        int result = zv.jniLanScanResult(anyInt(), out);
        assertEquals(Records.SCAN_MAX, ints(LAN_SCAN_RESULT)[1], "room for 32 records");
        int n = answer(LAN_SCAN_RESULT)[0];
        if (n < 0 || n > Records.SCAN_MAX) {
            assertEquals(n < 0 ? n : ERR_BRIDGE, result);
            assertSame(UNTOUCHED_ITEMS, out.Result);
            return;
        }
        assertEquals(n, result);
        assertEquals(n, out.Result.length);
        byte[] records = written(LAN_SCAN_RESULT);
        for (int i = 0; i < n; i++) {
            int at = Records.SCAN_RECORD * i;
            assertSlotText(records, at + Records.SCAN_ADDR, Records.SCAN_ID, out.Result[i].sID, "item " + i + " sID");
            assertSlotText(records, at, Records.SCAN_ADDR, out.Result[i].sAddr, "item " + i + " sAddr");
        }
    }

    private void fwdReaders() {
        FwdReader reader = FwdReader.values()[rnd.nextInt(FwdReader.values().length)];
        Object out = reader.preset(7001);  // values no library answer is compared with by chance alone
        int[] before = reader.values(out);
        int result = reader.call(zv, anyInt(), out);
        int[] a = answer(reader.op);
        if (a[0] != 0) {
            assertEquals(a[0], result);
            assertArrayEquals(before, reader.values(out));
        } else {
            assertEquals(0, result);
            assertArrayEquals(Arrays.copyOfRange(a, 1, a.length), reader.values(out));
        }
    }

    private void fwdCfg() {
        String text = anyText();
        int before = calls(PEER_FWD_CFG);
        int result = zv.jniPeerFwdCfg(anyInt(), anyInt(), anyInt(), anyInt(), anyInt(), text);
        assertGot(PEER_FWD_CFG, before, 0, text);
        assertEquals(answer(PEER_FWD_CFG)[0], result);
    }
}
