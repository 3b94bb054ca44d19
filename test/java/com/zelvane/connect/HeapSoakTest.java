package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static com.zelvane.connect.testing.SucceedingLibrary.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.StandIn;
import com.zelvane.connect.testing.SucceedingLibrary;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.IntSupplier;
import org.junit.jupiter.api.Test;

/**
 * About a million calls of every method that takes a text, a buffer or makes Java objects, on every path: the
 * library answering with success, with nothing (reads, peeks and scans of 0) and with failure (refused configuration,
 * failed reads, peeks, scans, server calls and the rest) and the module's own refusals. The JVM's heap after a
 * collection and the C heap's bytes in use must level off. A buffer not freed or a text not released (the VM's copy
 * lives in the C heap), or a reference made global (its object stays in the Java heap), grows one of them with every
 * call: megabytes per window here, against bounds of a few. A leak on a path where one of the module's JNI calls fails
 * is too rare here to show in the heap: that is the native leak test's to find, which runs every failing call 200
 * times.
 *
 * <p>The process's resident size is printed, not checked: it also holds the Java heap's committed pages, which the
 * collector grows and gives back by its own timing (tens of MiB from one window to the next, more on a loaded
 * machine), so it cannot tell a leak from the collector's mood. The two counts checked hold only what was allocated
 * and not given back.
 */
class HeapSoakTest {
    private static final int CALLS = 1_000_000;
    private static final int WINDOWS = 10;
    private static final int BUFFER = 4096;  // per read and write: a buffer kept per call costs 4 KiB
    // A text kept per call costs 4 KiB: the configuration, the peer, the request, the forwarding text.
    private static final String TEXT = "(InputRecvPrio){0}" + "t".repeat(BUFFER);
    private static final long HEAP_GROWTH_MAX = 16L << 20;
    private static final long C_HEAP_GROWTH_MAX = 8L << 20;

    private final zvJniConnect zv = new zvJniConnect();

    /** One phase of a window: what the library answers. Success last, so that its output is there to look at. */
    private enum Answer {
        NOTHING, FAILURE, SUCCESS
    }

    /** One call of the loop, and its result in each phase. */
    private static final class Call {
        final String name;
        final IntSupplier method;
        final int success;
        final int nothing;
        final int failure;

        Call(String name, IntSupplier method, int success, int nothing, int failure) {
            this.name = name;
            this.method = method;
            this.success = success;
            this.nothing = nothing;
            this.failure = failure;
        }

        int expected(Answer a) {
            return a == Answer.SUCCESS ? success : a == Answer.NOTHING ? nothing : failure;
        }
    }

    private static final int ERR_BRIDGE = zvJniConnect.ERR_BRIDGE;

    private static void scriptTheLibrary(Answer a) {
        SucceedingLibrary.script();
        if (a == Answer.SUCCESS) return;
        int failed = a == Answer.FAILURE ? -9 : 0;  // a library failure; 0 where "nothing" is a success
        script(EVENT, -2, null, null);
        script(INFO, -2, null, null);
        willReturn(READ, failed);
        willReturn(PEEK, failed);
        willReturn(SERVER_REPLY, -8);
        willReturn(SERVER_NOTIFY, -8);
        willReturn(LAN_SCAN_RESULT, failed);
        willReturn(PEER_FWD_STATUS, -9);
        willReturn(PEER_FWD_STATISTIC, -9);
        willReturn(PEER_FWD_STAT_USED, -9);
        willReturn(WRITE, -6);
        willReturn(SET_CONFIG, -5);
        willReturn(OPEN, -4);
        willReturn(INITIALIZE, -9);
        willReturn(SERVER_REQUEST, -8);
        willReturn(PEER_FWD_CFG, -9);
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
                new Call("jniEvent", () -> zv.jniEvent(1, 0, event), 0, -2, -2),
                new Call("jniInfo", () -> zv.jniInfo(1, 2, info), 0, -2, -2),
                new Call("jniWrite", () -> zv.jniWrite(1, 2, data, 4), CODE, -6, -6),
                new Call("jniWrite empty", () -> zv.jniWrite(1, 2, empty, 4), ERR_BRIDGE, ERR_BRIDGE, ERR_BRIDGE),
                new Call("jniRead", () -> zv.jniRead(1, 2, BUFFER, read), READ_DATA.length, 0, -9),
                new Call("jniRead size 0", () -> zv.jniRead(1, 2, 0, read), ERR_BRIDGE, ERR_BRIDGE, ERR_BRIDGE),
                new Call("jniPeek", () -> zv.jniPeek(1, 2, read), PEEK_RESULT, 0, -9),
                new Call("jniServerReply", () -> zv.jniServerReply(1, reply), 0, -8, -8),
                new Call("jniServerNotify", () -> zv.jniServerNotify(1, notify), 0, -8, -8),
                new Call("jniLanScanResult", () -> zv.jniLanScanResult(1, scan), SCAN_COUNT, 0, -9),
                new Call("jniPeerFwdStatus", () -> zv.jniPeerFwdStatus(1, status), 0, -9, -9),
                new Call("jniPeerFwdStatistic", () -> zv.jniPeerFwdStatistic(1, statistic), 0, -9, -9),
                new Call("jniPeerFwdStatUsed", () -> zv.jniPeerFwdStatUsed(1, used), 0, -9, -9),
                new Call("jniSetConfig", () -> zv.jniSetConfig(TEXT), 0, -5, -5),
                new Call("jniOpen", () -> zv.jniOpen(1, TEXT), SESSION, -4, -4),
                new Call("jniInitialize", () -> zv.jniInitialize(0, TEXT, TEXT, TEXT, null, TEXT, 1, 2, 3, 4, 5, 6, 7, 8),
                        INSTANCE, -9, -9),
                new Call("jniServerRequest", () -> zv.jniServerRequest(1, TEXT, 5), CODE, -8, -8),
                new Call("jniPeerFwdCfg", () -> zv.jniPeerFwdCfg(1, 1, 2, 3, 4, TEXT), CODE, -9, -9));

        List<long[]> windows = new ArrayList<>();  // {heap after GC, C heap in use, resident size} after each window
        int rounds = CALLS / (calls.size() * Answer.values().length * WINDOWS);
        for (int w = 0; w < WINDOWS; w++) {
            for (Answer a : Answer.values()) {
                scriptTheLibrary(a);
                for (int i = 0; i < rounds; i++) {
                    for (Call c : calls) {
                        int r = c.method.getAsInt();
                        if (r != c.expected(a)) fail(c.name + " answered " + r + " in " + a);
                    }
                }
            }
            windows.add(new long[] {heapAfterGc(), StandIn.cHeapInUse(), residentBytes()});
        }
        assertArrayEquals(READ_DATA, read.byBuf);
        assertEquals("id-31", scan.Result[31].sID);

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
