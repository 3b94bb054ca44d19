package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.StandIn;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * A million calls of the out-object methods and of read and write: the JVM's heap after a collection and the
 * process's resident size must level off. A buffer not freed, a reference made global or a string kept by the bridge
 * would grow one of them with every call, so the growth between two windows after warm-up stays within bounds that
 * are generous next to the megabytes such a leak adds. Also: a full LAN scan result, run inside a native frame with
 * room for far fewer local references than it makes, shows that its loop releases what it makes per item.
 */
class LoadTest {
    private static final int CALLS = 1_000_000;
    private static final int WINDOWS = 10;
    private static final int BUFFER = 4096;  // per read and write: a leaked buffer costs 4 KiB a call
    private static final long HEAP_GROWTH_MAX = 16L << 20;
    private static final long RSS_GROWTH_MAX = 64L << 20;

    private final zvJniConnect zv = new zvJniConnect();

    @BeforeEach
    void scriptTheLibrary() {
        StandIn.reset();
        script(EVENT, 0, new int[] {1, 2, 3}, null);
        script(INFO, 0, null, infoRecord());
        script(READ, BUFFER, new int[] {6}, filled(BUFFER, 'r'));
        script(PEEK, 1, new int[] {5}, null);
        script(SERVER_REPLY, 0, new int[] {9}, cText("r".repeat(1000)));
        script(SERVER_NOTIFY, 0, null, cText("n".repeat(2000)));
        script(LAN_SCAN_RESULT, 32, null, scanRecords(32));
        script(FWD_STATUS, 0, new int[] {1, 2}, null);
        script(FWD_STATISTIC, 0, new int[] {3, 4}, null);
        script(FWD_STAT_USED, 0, new int[] {5, 6, 7, 8}, null);
        willReturn(WRITE, BUFFER);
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
    void heapAndResidentSizeLevelOffOverAMillionCalls() throws IOException {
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

        List<long[]> windows = new ArrayList<>();  // {heap after GC, resident size} after each window
        int perRound = 11, rounds = CALLS / perRound / WINDOWS;
        for (int w = 0; w < WINDOWS; w++) {
            for (int i = 0; i < rounds; i++) {
                assertEquals(0, zv.jniEvent(1, 0, event));
                assertEquals(0, zv.jniInfo(1, 2, info));
                assertEquals(BUFFER, zv.jniWrite(1, 2, data, 4));
                assertEquals(BUFFER, zv.jniRead(1, 2, BUFFER, read));
                assertEquals(1, zv.jniPeek(1, 2, read));
                assertEquals(0, zv.jniServerReply(1, reply));
                assertEquals(0, zv.jniServerNotify(1, notify));
                assertEquals(32, zv.jniLanScanResult(1, scan));
                assertEquals(0, zv.jniPeerFwdStatus(1, status));
                assertEquals(0, zv.jniPeerFwdStatistic(1, statistic));
                assertEquals(0, zv.jniPeerFwdStatUsed(1, used));
            }
            windows.add(new long[] {heapAfterGc(), residentBytes()});
        }
        assertEquals(BUFFER, read.byBuf.length);
        assertEquals("i", scan.Result[31].sID);

        // Warm-up (class loading, JIT, the allocator's caches) is over after the first few windows. The resident
        // size also swings with the pages the collector commits and gives back, up and down; a leak only adds. So
        // the smallest value of the windows in the middle is compared with the smallest of the last ones.
        String trace = trace(windows);
        System.out.println("heap after GC / resident size after each window (MiB): " + trace);
        for (int i = 0; i < 2; i++) {
            long middle = smallest(windows.subList(2, 5), i), end = smallest(windows.subList(WINDOWS - 3, WINDOWS), i);
            assertTrue(end - middle < (i == 0 ? HEAP_GROWTH_MAX : RSS_GROWTH_MAX),
                    (i == 0 ? "heap" : "resident size") + " grows: " + trace);
        }
    }

    @Test
    void aFullScanResultNeverHoldsMoreThanAFewLocalReferences() {
        // 32 items and 64 strings are made; with each released in the loop, the call never holds more than the
        // out-object's class, the item class, the array, one item and one string (it peaks at 4 today). Room for 6
        // is left in the frame; the checker (OpenJDK 17 checks capacity) reports any moment the call holds more.
        zvJniConnect.OutLanScanResult scan = new zvJniConnect.OutLanScanResult();
        assertEquals(32, StandIn.lanScanResultWithHeadroom(6, 1, scan));
        assertEquals(32, scan.Result.length);
        assertEquals("a", scan.Result[31].sAddr);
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
        for (long[] w : windows) s.append(String.format("%d/%d ", w[0] >> 20, w[1] >> 20));
        return s.toString().trim();
    }
}
