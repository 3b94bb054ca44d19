package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.*;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.function.Consumer;

/**
 * Run by {@link TraceTest} in a VM of its own, traced, against the scripted library in hostile mode (random codes,
 * out-ints, unterminated texts, counts past the room given): calls every method many times, then reads its own trace
 * and checks each record against the call it stands for, where the values the library wrote are the ones the module
 * handed to Java. Every buffer in the trace must stay within what the library gave: the size passed, the count it
 * returned, the records it said it filled. Exits 0 when every record matched.
 */
public final class TracedCalls {
    private static final int ROUNDS = Integer.getInteger("zv.trace.rounds", 40);
    /** Whether the trace was asked for the bytes too (the first argument). */
    private static boolean DATA;

    private final zvJniConnect zv = new zvJniConnect();
    private final Random rnd;
    /** Per call made, in order: the operation the record must name and the check of that record. */
    private final List<String> ops = new ArrayList<>();
    private final List<Consumer<Map<String, Object>>> checks = new ArrayList<>();

    private TracedCalls(long seed) {
        rnd = new Random(seed);
    }

    public static void main(String[] args) throws Exception {
        Path trace = Paths.get(System.getProperty(TraceLoading.TRACE));
        TracedCalls t = new TracedCalls(Long.parseLong(args[0]));
        DATA = args.length > 1 && args[1].equals("data");
        for (int i = 0; i < ROUNDS; i++) t.everyMethodOnce();
        List<Map<String, Object>> records = t.awaitRecords(trace, t.ops.size());
        for (int i = 0; i < t.ops.size(); i++) {
            Map<String, Object> r = records.get(i);
            try {
                assertEquals(t.ops.get(i), r.get("op"), "the operation");
                t.checks.get(i).accept(r);
            } catch (AssertionError e) {
                throw new AssertionError("record " + i + " " + r + ": " + e.getMessage(), e);
            }
        }
        System.out.println("checked " + t.ops.size() + " records");
    }

    /** The call records of the trace, once the writer has put down {@code n} of them (it writes on its own thread). */
    private List<Map<String, Object>> awaitRecords(Path trace, int n) throws Exception {
        long deadline = System.nanoTime() + 120_000_000_000L;
        for (;;) {
            List<Map<String, Object>> calls = new ArrayList<>();
            for (String line : Files.readAllLines(trace, StandardCharsets.UTF_8)) {
                Map<String, Object> r = TraceSummary.Json.map(TraceSummary.Json.parse(line));
                if (r.containsKey("op")) calls.add(r);
            }
            if (calls.size() >= n || System.nanoTime() > deadline) {
                assertEquals(n, calls.size(), "call records in the trace");
                return calls;
            }
            Thread.sleep(50);
        }
    }

    private void expect(String op, Consumer<Map<String, Object>> check) {
        ops.add(op);
        checks.add(check);
    }

    private static Map<String, Object> args(Map<String, Object> r) {
        return TraceSummary.Json.map(r.get("args"));
    }

    private static Map<String, Object> out(Map<String, Object> r) {
        return TraceSummary.Json.map(r.get("out"));
    }

    private static long result(Map<String, Object> r) {
        return TraceSummary.Json.integer(r.get("result"));
    }

    private static long integer(Map<String, Object> m, String key) {
        assertTrue(m.containsKey(key), key + " present");
        return TraceSummary.Json.integer(m.get(key));
    }

    /** A text the library wrote into {@code size} bytes: in the trace never longer than that. */
    private static void textWithin(Map<String, Object> m, String key, int size) {
        Object t = m.get(key);
        assertTrue(t instanceof String, key + " is a text");
        // Each byte becomes at most one char (a sequence of two to four, one or two).
        assertTrue(((String) t).length() <= size, key + " within its " + size + " bytes: " + ((String) t).length());
    }

    private static String fnv1a(byte[] b) {
        long h = 0xcbf29ce484222325L;
        for (byte x : b) {
            h ^= x & 0xff;
            h *= 0x100000001b3L;
        }
        return String.format("%016x", h);
    }

    private static void bytesAre(Map<String, Object> m, String key, byte[] expected) {
        Map<String, Object> b = TraceSummary.Json.map(m.get(key));
        assertEquals(expected.length, integer(b, "length"), key + " length");
        assertEquals(fnv1a(expected), b.get("fnv1a"), key + " hash");
        if (DATA) {
            StringBuilder hex = new StringBuilder();
            for (byte x : expected) hex.append(String.format("%02x", x & 0xff));
            assertEquals(hex.toString(), b.get("hex"), key + " bytes, asked for");
        } else {
            assertFalse(b.containsKey("hex"), "no bytes unless asked");
        }
    }

    private int anyInt() {
        return rnd.nextInt(3) == 0 ? 0 : rnd.nextInt();
    }

    private void everyMethodOnce() {
        String config = "(X){" + rnd.nextInt(100) + "}";
        int r = zv.jniSetConfig(config);
        expect("zvcSetConfig", rec -> {
            assertEquals(r, result(rec));
            assertEquals(config, args(rec).get("text"));
        });

        int[] ints = new int[8];
        for (int i = 0; i < 8; i++) ints[i] = anyInt();
        int option = anyInt();
        int instance = zv.jniInitialize(option, "alice", "s2", "", "", "s5", ints[0], ints[1], ints[2], ints[3],
                ints[4], ints[5], ints[6], ints[7]);
        expect("zvcInitialize", rec -> {
            Map<String, Object> a = args(rec);
            assertEquals(option, integer(a, "option"));
            assertEquals("alice", a.get("s1"));
            assertEquals("s5", a.get("s5"));
            assertEquals(Arrays.toString(ints), TraceSummary.Json.map(a.get("init")).get("values").toString());
            if (result(rec) == 0) assertEquals(instance, integer(out(rec), "instance"));
            else assertEquals(instance, result(rec));
        });

        zv.jniVersion();
        expect("zvcVersion", rec -> textWithin(out(rec), "buf", 128));
        zv.jniSelf(instance);
        expect("zvcSelf", rec -> {
            assertEquals(instance, integer(args(rec), "instance"));
            textWithin(out(rec), "buf", 128);
        });

        int session = zv.jniOpen(instance, "bob");
        expect("zvcOpen", rec -> {
            assertEquals("bob", args(rec).get("peer"));
            if (result(rec) == 0) assertEquals(session, integer(out(rec), "session"));
            else assertEquals(session, result(rec));
        });

        zvJniConnect.OutEvent ev = new zvJniConnect.OutEvent();
        int wait = anyInt();
        int evr = zv.jniEvent(instance, wait, ev);
        expect("zvcEvent", rec -> {
            assertEquals(evr, result(rec));
            assertEquals(wait, integer(args(rec), "wait"));
            if (evr == 0) {
                assertEquals(ev.iEventNow, integer(out(rec), "event"));
                assertEquals(ev.iSessNow, integer(out(rec), "session"));
                assertEquals(ev.iPrio, integer(out(rec), "prio"));
            }
            if (evr < 0) assertEquals(0, out(rec).size(), "nothing out of a failed call");
        });

        zvJniConnect.OutInfo info = new zvJniConnect.OutInfo();
        int ir = zv.jniInfo(instance, session, info);
        expect("zvcInfo", rec -> {
            assertEquals(ir, result(rec));
            Map<String, Object> o = out(rec);
            if (ir != 0) {
                assertFalse(o.containsKey("info"), "no record out of a failed call");
                return;
            }
            Map<String, Object> i = TraceSummary.Json.map(o.get("info"));
            textWithin(i, "peerId", 128);
            textWithin(i, "addrPub", 64);
            textWithin(i, "addrPriv", 64);
            textWithin(i, "listenId", 128);
            assertEquals(info.iCnntType, integer(i, "cnntType"));
        });

        byte[] data = new byte[rnd.nextInt(300) + 1];
        rnd.nextBytes(data);
        int wOption = rnd.nextInt(8);
        int wr = zv.jniWrite(instance, session, data, wOption);
        expect("zvcWrite", rec -> {
            assertEquals(wr, result(rec));
            bytesAre(args(rec), "data", data);
            assertEquals(data.length, integer(args(rec), "size"));
            assertEquals(wOption, integer(args(rec), "option"));
        });

        zvJniConnect.OutRead read = new zvJniConnect.OutRead();
        int size = rnd.nextInt(2000) + 1;
        int n = zv.jniRead(instance, session, size, read);
        byte[] got = read.byBuf;
        expect("zvcRead", rec -> {
            assertEquals(size, integer(args(rec), "size"));
            long lr = result(rec);
            if (lr > size) {
                // A count past the room given: Java gets nothing; the trace holds the buffer, never more.
                assertNull(got);
                assertEquals(size, integer(TraceSummary.Json.map(out(rec).get("buf")), "length"));
            } else if (lr > 0) {
                bytesAre(out(rec), "buf", got);
            } else {
                assertEquals(n, lr);
                assertFalse(out(rec).containsKey("buf"), "no bytes when the library gave none");
            }
        });

        zvJniConnect.OutServerReply reply = new zvJniConnect.OutServerReply();
        int rr = zv.jniServerReply(instance, reply);
        expect("zvcServerReply", rec -> {
            assertEquals(1024, integer(args(rec), "size"));
            textWithin(out(rec), "buf", 1024);
            if (rr == 0) assertEquals(reply.iParam, integer(out(rec), "param"));
        });
        zvJniConnect.OutServerNotify notify = new zvJniConnect.OutServerNotify();
        zv.jniServerNotify(instance, notify);
        expect("zvcServerNotify", rec -> textWithin(out(rec), "buf", 2048));

        zvJniConnect.OutLanScanResult scan = new zvJniConnect.OutLanScanResult();
        int sr = zv.jniLanScanResult(instance, scan);
        expect("zvcLanScanResult", rec -> {
            assertEquals(32, integer(args(rec), "count"));
            long lr = result(rec);
            Object records = out(rec).get("records");
            if (lr <= 0) {
                assertNull(records, "no records when the library filled none");
                return;
            }
            List<?> list = (List<?>) records;
            assertEquals(Math.min(lr, 32), list.size(), "the records the library said it filled, at most 32");
            for (Object item : list) {
                textWithin(TraceSummary.Json.map(item), "addr", 64);
                textWithin(TraceSummary.Json.map(item), "id", 128);
            }
            if (sr >= 0 && scan.Result != null) assertEquals(list.size(), scan.Result.length);
        });

        zvJniConnect.OutRead peek = new zvJniConnect.OutRead();
        int pr = zv.jniPeek(instance, session, peek);
        expect("zvcPeek", rec -> {
            assertEquals(pr, result(rec));
            if (pr > 0) assertEquals(peek.iPrio, integer(out(rec), "prio"));
        });

        zvJniConnect.OutPeerFwdStatus status = new zvJniConnect.OutPeerFwdStatus();
        int fs = zv.jniPeerFwdStatus(instance, status);
        expect("zvcPeerFwdStatus", rec -> {
            if (fs == 0) {
                assertEquals(status.iStatus, integer(out(rec), "status"));
                assertEquals(status.iSessCount, integer(out(rec), "sessions"));
            }
        });
        zvJniConnect.OutPeerFwdStatistic stat = new zvJniConnect.OutPeerFwdStatistic();
        int ft = zv.jniPeerFwdStatistic(instance, stat);
        expect("zvcPeerFwdStatistic", rec -> {
            if (ft == 0) {
                assertEquals(stat.iSpeed, integer(out(rec), "speed"));
                assertEquals(stat.iByteCount, integer(out(rec), "bytes"));
            }
        });
        zvJniConnect.OutPeerFwdStatUsed used = new zvJniConnect.OutPeerFwdStatUsed();
        int fu = zv.jniPeerFwdStatUsed(instance, used);
        expect("zvcPeerFwdStatUsed", rec -> {
            if (fu == 0) {
                assertEquals(used.iSendSpeed, integer(out(rec), "sendSpeed"));
                assertEquals(used.iSendByteCount, integer(out(rec), "sendBytes"));
                assertEquals(used.iRecvSpeed, integer(out(rec), "recvSpeed"));
                assertEquals(used.iRecvByteCount, integer(out(rec), "recvBytes"));
            }
        });
        int a = anyInt(), b = anyInt(), c = anyInt(), d = anyInt();
        int fc = zv.jniPeerFwdCfg(instance, a, b, c, d, "fwd");
        expect("zvcPeerFwdCfg", rec -> {
            assertEquals(fc, result(rec));
            Map<String, Object> g = args(rec);
            assertEquals(Arrays.asList((long) a, (long) b, (long) c, (long) d, "fwd"),
                    Arrays.asList(g.get("a"), g.get("b"), g.get("c"), g.get("d"), g.get("text")));
        });

        int param = anyInt();
        int q = zv.jniServerRequest(instance, "ask", param);
        expect("zvcServerRequest", rec -> {
            assertEquals(q, result(rec));
            assertEquals("ask", args(rec).get("text"));
            assertEquals(param, integer(args(rec), "param"));
        });
        // The methods that pass the library's result through as it is.
        passThrough("zvcLoginNow", zv.jniLoginNow(instance, 7), instance);
        passThrough("zvcPend", zv.jniPend(instance, session, 3), instance);
        passThrough("zvcConnected", zv.jniConnected(instance, session), instance);
        passThrough("zvcLanScanStart", zv.jniLanScanStart(instance), instance);
        passThrough("zvcClose", zv.jniClose(instance, session), instance);
        passThrough("zvcCleanup", zv.jniCleanup(instance), instance);
    }

    private void passThrough(String op, int returned, int instance) {
        expect(op, rec -> {
            assertEquals(returned, result(rec));
            assertEquals(instance, integer(args(rec), "instance"));
            assertTrue(TraceSummary.Json.integer(rec.get("ns")) >= 0, "time inside the library");
        });
    }
}
