package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.JniFault;
import com.zelvane.connect.testing.StandIn;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * About a million calls of every method that takes a text, a buffer or makes Java objects, on every path: the
 * library answering with success, with nothing (reads, peeks and scans of 0) and with failure (refused configuration,
 * failed reads, peeks, scans, server calls and the rest) and the module's own refusals. The JVM's heap after a
 * collection and the C heap's bytes in use must level off. A buffer not freed or a text not released (the VM's copy
 * lives in the C heap), or a reference made global (its object stays in the Java heap), grows one of them with every
 * call: megabytes per window here, against bounds of a few. Each window also makes each JNI call of every method fail
 * once, through {@link JniFault}, with the wrapper's checks after every call; a leak on one such path is too rare
 * here to show in the heap, and is the native leak test's to find, which runs every failing call 200 times.
 *
 * <p>The process's resident size is printed, not checked: it also holds the Java heap's committed pages, which the
 * collector grows and gives back by its own timing (tens of MiB from one window to the next, more on a loaded
 * machine), so it cannot tell a leak from the collector's mood. The two counts checked hold only what was allocated
 * and not given back.
 */
class LoadTest {
    private static final int CALLS = 1_000_000;
    private static final int WINDOWS = 10;
    private static final int BUFFER = 4096;  // per read and write: a buffer kept per call costs 4 KiB
    // A text kept per call costs 4 KiB: the configuration, the peer, the request, the forwarding text.
    private static final String TEXT = "(InputRecvPrio){0}" + "t".repeat(BUFFER);
    private static final long HEAP_GROWTH_MAX = 16L << 20;
    private static final long C_HEAP_GROWTH_MAX = 8L << 20;

    private final zvJniConnect zv = new zvJniConnect();

    /**
     * One phase of a window: what the library answers, and for INJECTED the library answering with success while one
     * of the module's JNI calls fails. Success last, so that its output is there to look at.
     */
    private enum Answer {
        NOTHING, FAILURE, INJECTED, SUCCESS
    }

    /** A method's call, made directly as the VM makes it, or through the failing environment. */
    private interface Method {
        int call(boolean injected);
    }

    /** One call of the loop, and its result in each phase but INJECTED, where it depends on the call that fails. */
    private static final class Call {
        private final String name;
        private final Method method;
        private final int success;
        private final int nothing;
        private final int failure;

        Call(String name, Method method, int success, int nothing, int failure) {
            this.name = name;
            this.method = method;
            this.success = success;
            this.nothing = nothing;
            this.failure = failure;
        }

        String name() {
            return name;
        }

        Method method() {
            return method;
        }

        int expected(Answer a) {
            return a == Answer.SUCCESS ? success : a == Answer.NOTHING ? nothing : failure;
        }
    }

    // Rounds of the INJECTED phase, round i failing the i-th JNI call that can fail: more than the most one call
    // makes (a full scan's 102), so that each one of every method fails in turn, once a window. (The environment
    // that fails on demand is much slower than the VM's; each point's own checks are in JniFailureTest.)
    private static final int INJECTION_ROUNDS = 128;

    private static final int ERR_BRIDGE = -127;

    private static void scriptTheLibrary(Answer a) {
        StandIn.reset();
        boolean ok = a == Answer.SUCCESS || a == Answer.INJECTED;
        int failed = a == Answer.FAILURE ? -9 : 0;  // a library failure; 0 where "nothing" is a success
        script(EVENT, ok ? 0 : -2, new int[] {1, 2, 3}, null);
        script(INFO, ok ? 0 : -2, null, infoRecord());
        script(READ, ok ? BUFFER : failed, new int[] {6}, filled(BUFFER, 'r'));
        script(PEEK, ok ? 1 : failed, new int[] {5}, null);
        script(SERVER_REPLY, ok ? 0 : -8, new int[] {9}, cText("r".repeat(1000)));
        script(SERVER_NOTIFY, ok ? 0 : -8, null, cText("n".repeat(2000)));
        script(LAN_SCAN_RESULT, ok ? 32 : failed, null, scanRecords(32));
        script(FWD_STATUS, ok ? 0 : -9, new int[] {1, 2}, null);
        script(FWD_STATISTIC, ok ? 0 : -9, new int[] {3, 4}, null);
        script(FWD_STAT_USED, ok ? 0 : -9, new int[] {5, 6, 7, 8}, null);
        willReturn(WRITE, ok ? BUFFER : -6);
        willReturn(SET_CONFIG, ok ? 0 : -5);
        script(OPEN, ok ? 0 : -4, new int[] {3}, null);
        script(INITIALIZE, ok ? 0 : -9, new int[] {7}, null);
        willReturn(SERVER_REQUEST, ok ? 0 : -8);
        willReturn(FWD_CFG, ok ? 0 : -9);
    }

    private static byte[] infoRecord() {
        byte[] r = new byte[400];
        for (int slot : new int[] {0, 128, 192, 256}) r[slot] = 'x';
        return r;
    }

    private static byte[] scanRecords(int n) {
        byte[] r = new byte[n * 192];
        for (int i = 0; i < n; i++) {
            r[192 * i] = 'a';
            r[192 * i + 64] = 'i';
        }
        return r;
    }

    @Test
    void heapAndCHeapLevelOffOverAMillionCallsOnEveryPath() throws IOException {
        zvJniConnect.OutEvent event = new zvJniConnect.OutEvent();
        zvJniConnect.OutInfo info = new zvJniConnect.OutInfo();
        zvJniConnect.OutRead read = new zvJniConnect.OutRead();
        zvJniConnect.OutServerReply reply = new zvJniConnect.OutServerReply();
        zvJniConnect.OutServerNotify notify = new zvJniConnect.OutServerNotify();
        zvJniConnect.OutLanScanResult scan = new zvJniConnect.OutLanScanResult();
        zvJniConnect.OutPeerFwdStatus status = new zvJniConnect.OutPeerFwdStatus();
        zvJniConnect.OutPeerFwdStatistic statistic = new zvJniConnect.OutPeerFwdStatistic();
        zvJniConnect.OutPeerFwdStatUsed used = new zvJniConnect.OutPeerFwdStatUsed();
        byte[] data = filled(BUFFER, 'w');
        byte[] empty = new byte[0];
        List<Call> calls = List.of(
                new Call("jniEvent", f -> f ? JniFault.jniEvent(1, 0, event) : zv.jniEvent(1, 0, event), 0, -2, -2),
                new Call("jniInfo", f -> f ? JniFault.jniInfo(1, 2, info) : zv.jniInfo(1, 2, info), 0, -2, -2),
                new Call("jniWrite", f -> f ? JniFault.jniWrite(1, 2, data, 4) : zv.jniWrite(1, 2, data, 4), BUFFER,
                        -6, -6),
                new Call("jniWrite empty", f -> zv.jniWrite(1, 2, empty, 4), ERR_BRIDGE, ERR_BRIDGE, ERR_BRIDGE),
                new Call("jniRead", f -> f ? JniFault.jniRead(1, 2, BUFFER, read) : zv.jniRead(1, 2, BUFFER, read),
                        BUFFER, 0, -9),
                new Call("jniRead size 0", f -> zv.jniRead(1, 2, 0, read), ERR_BRIDGE, ERR_BRIDGE, ERR_BRIDGE),
                new Call("jniPeek", f -> f ? JniFault.jniPeek(1, 2, read) : zv.jniPeek(1, 2, read), 1, 0, -9),
                new Call("jniServerReply", f -> f ? JniFault.jniServerReply(1, reply) : zv.jniServerReply(1, reply), 0,
                        -8, -8),
                new Call("jniServerNotify",
                        f -> f ? JniFault.jniServerNotify(1, notify) : zv.jniServerNotify(1, notify), 0, -8, -8),
                new Call("jniLanScanResult",
                        f -> f ? JniFault.jniLanScanResult(1, scan) : zv.jniLanScanResult(1, scan), 32, 0, -9),
                new Call("jniPeerFwdStatus",
                        f -> f ? JniFault.jniPeerFwdStatus(1, status) : zv.jniPeerFwdStatus(1, status), 0, -9, -9),
                new Call("jniPeerFwdStatistic",
                        f -> f ? JniFault.jniPeerFwdStatistic(1, statistic) : zv.jniPeerFwdStatistic(1, statistic), 0,
                        -9, -9),
                new Call("jniPeerFwdStatUsed",
                        f -> f ? JniFault.jniPeerFwdStatUsed(1, used) : zv.jniPeerFwdStatUsed(1, used), 0, -9, -9),
                new Call("jniSetConfig", f -> f ? JniFault.jniSetConfig(TEXT) : zv.jniSetConfig(TEXT), 0, -5, -5),
                new Call("jniOpen", f -> f ? JniFault.jniOpen(1, TEXT) : zv.jniOpen(1, TEXT), 3, -4, -4),
                new Call("jniInitialize",
                        f -> f ? JniFault.jniInitialize(0, TEXT, TEXT, TEXT, null, TEXT, 1, 2, 3, 4, 5, 6, 7, 8)
                               : zv.jniInitialize(0, TEXT, TEXT, TEXT, null, TEXT, 1, 2, 3, 4, 5, 6, 7, 8),
                        7, -9, -9),
                new Call("jniServerRequest",
                        f -> f ? JniFault.jniServerRequest(1, TEXT, 5) : zv.jniServerRequest(1, TEXT, 5), 0, -8, -8),
                new Call("jniPeerFwdCfg",
                        f -> f ? JniFault.jniPeerFwdCfg(1, 1, 2, 3, 4, TEXT) : zv.jniPeerFwdCfg(1, 1, 2, 3, 4, TEXT), 0,
                        -9, -9));

        List<long[]> windows = new ArrayList<>();  // {heap after GC, C heap in use, resident size} after each window
        int rounds = CALLS / (calls.size() * (Answer.values().length - 1) * WINDOWS);
        for (int w = 0; w < WINDOWS; w++) {
            for (Answer a : Answer.values()) {
                scriptTheLibrary(a);
                for (int i = 0; i < (a == Answer.INJECTED ? INJECTION_ROUNDS : rounds); i++) {
                    if (a == Answer.INJECTED) JniFault.failAt(1 + i);
                    for (Call c : calls) {
                        int r = c.method().call(a == Answer.INJECTED);
                        if (a != Answer.INJECTED && r != c.expected(a)) fail(c.name() + " answered " + r + " in " + a);
                        if (a == Answer.INJECTED && !JniFault.callViolations().isEmpty())
                            fail(c.name() + " failing JNI call " + (1 + i) + ": "
                                    + JniFault.callViolations());
                    }
                }
                JniFault.failAt(0);
            }
            windows.add(new long[] {heapAfterGc(), StandIn.cHeapInUse(), residentBytes()});
        }
        assertEquals(BUFFER, read.byBuf.length);
        assertEquals("i", scan.Result[31].sID);

        // Warm-up (class loading, JIT, the allocator's caches) is over after the first few windows, and compiler
        // threads hold memory only while they compile. A leak only adds, window after window, so the smallest value
        // of the windows in the middle is compared with the smallest of the last ones: a passing peak in either
        // changes neither smallest.
        String trace = trace(windows);
        System.out.println("heap after GC / C heap in use / resident size after each window (MiB): " + trace);
        long[] bounds = {HEAP_GROWTH_MAX, C_HEAP_GROWTH_MAX};
        String[] names = {"heap", "C heap"};
        for (int i = 0; i < bounds.length; i++) {
            long middle = smallest(windows.subList(2, 5), i), end = smallest(windows.subList(WINDOWS - 3, WINDOWS), i);
            assertTrue(end - middle < bounds[i], names[i] + " grows: " + trace);
        }
    }

    private static long smallest(List<long[]> windows, int i) {
        return windows.stream().mapToLong(w -> w[i]).min().orElseThrow();
    }

    private static long heapAfterGc() {
        for (int i = 0; i < 3; i++) System.gc();
        return ManagementFactory.getMemoryMXBean().getHeapMemoryUsage().getUsed();
    }

    private static long residentBytes() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", "")) * 1024;
        }
        throw new AssertionError("no VmRSS in /proc/self/status");
    }

    private static String trace(List<long[]> windows) {
        StringBuilder s = new StringBuilder();
        for (long[] w : windows) s.append(String.format("%d/%d/%d ", w[0] >> 20, w[1] >> 20, w[2] >> 20));
        return s.toString().trim();
    }
}
