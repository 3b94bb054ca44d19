package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Concurrently;
import com.zelvane.connect.testing.StandIn;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * Many Java threads call every method at once against the stand-in, whose answers are fixed beforehand, while the
 * stand-in's own threads call the log callback and one more thread keeps switching the receive priority on and off.
 * Every result and every field written is checked; the bridge keeps no state between calls but the switch, so no
 * call may see anything of another.
 */
class ConcurrencyTest {
    private static final int THREADS = 16;
    private static final int ROUNDS = 4000;
    private static final int ERR_BRIDGE = zvJniConnect.ERR_BRIDGE;

    private final zvJniConnect zv = new zvJniConnect();

    @BeforeEach
    void scriptTheLibrary() {
        StandIn.reset();
        script(INITIALIZE, 0, new int[] {41}, null);
        script(OPEN, 0, new int[] {42}, null);
        script(EVENT, 0, new int[] {1, 2, 3}, null);
        byte[] info = new byte[400];
        System.arraycopy(cText("peer"), 0, info, 0, 5);
        System.arraycopy(cText("pub"), 0, info, 128, 4);
        System.arraycopy(cText("priv"), 0, info, 192, 5);
        System.arraycopy(cText("listen"), 0, info, 256, 7);
        ByteBuffer.wrap(info).order(ByteOrder.nativeOrder()).putInt(384, 7);
        script(INFO, 0, null, info);
        script(READ, 5, null, cText("data"));  // no priority written: the one read from comes back
        script(PEEK, 9, null, null);
        script(SERVER_REPLY, 0, new int[] {12}, cText("reply"));
        script(SERVER_NOTIFY, 0, null, cText("note"));
        byte[] records = new byte[3 * 192];
        for (int i = 0; i < 3; i++) {
            records[192 * i] = (byte) ('a' + i);
            records[192 * i + 64] = (byte) ('A' + i);
        }
        script(LAN_SCAN_RESULT, 3, null, records);
        script(FWD_STATUS, 0, new int[] {1, 2}, null);
        script(FWD_STATISTIC, 0, new int[] {3, 4}, null);
        script(FWD_STAT_USED, 0, new int[] {5, 6, 7, 8}, null);
        script(VERSION, 0, null, cText("1.0"));
        script(SELF, 0, null, cText("me"));
        for (int op : new int[] {SET_CONFIG, CLEANUP, LOGIN_NOW, CLOSE, CONNECTED, WRITE, PEND, SERVER_REQUEST,
            LAN_SCAN_START, FWD_CFG}) {
            willReturn(op, 0);
        }
        // The log callback is stored by initialise.
        assertEquals(41, zv.jniInitialize(0, "a", "b", "c", null, "e", 0, 0, 0, 0, 0, 0, 0, 0));
    }

    @AfterEach
    void switchOff() {
        willReturn(SET_CONFIG, 0);
        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){0}"));
        StandIn.reset();
    }

    @Test
    void everyMethodAtOnceFromManyThreadsWhileTheSwitchToggles() throws Exception {
        AtomicLong fromIPrio = new AtomicLong(), fromDefault = new AtomicLong();
        Concurrently.run(THREADS, t -> {
            int prio = 100 + t;  // no other thread, and not the default, uses this priority
            for (int i = 0; i < ROUNDS; i++) {
                everyMethodOnce(prio, fromIPrio, fromDefault);
            }
        }, done -> {
            // 1 and 65536 share no half: a switch read torn between them would read 0.
            for (int i = 0; !done.getAsBoolean(); i++) {
                assertEquals(0, zv.jniSetConfig(i % 2 == 0 ? "(InputRecvPrio){0}" : "(InputRecvPrio){65536}"));
            }
        }, done -> {
            for (int i = 0; i < 200 && !done.getAsBoolean(); i++) {  // a bounded amount of output
                long written = logFromThreads(4, 10, "from a library thread ");
                assertTrue(written > 0, "the log callback wrote " + written);
            }
        });
        System.out.printf("reads and peeks with the priority from iPrio: %d, with the default: %d%n", fromIPrio.get(),
                fromDefault.get());
        assertTrue(fromIPrio.get() > 0 && fromDefault.get() > 0, "the switch was seen both on and off");
    }

    private void everyMethodOnce(int prio, AtomicLong fromIPrio, AtomicLong fromDefault) {
        assertEquals(41, zv.jniInitialize(1, "a", "b", "c", "d", "e", 1, 2, 3, 4, 5, 6, 7, 8));
        assertEquals(0, zv.jniCleanup(41));
        assertEquals(0, zv.jniLoginNow(41, 1));
        assertEquals("1.0", zv.jniVersion());
        assertEquals("me", zv.jniSelf(41));
        assertEquals(42, zv.jniOpen(41, "peer"));
        assertEquals(0, zv.jniClose(41, 42));
        assertEquals(0, zv.jniConnected(41, 42));

        zvJniConnect.OutEvent event = new zvJniConnect.OutEvent();
        assertEquals(0, zv.jniEvent(41, 0, event));
        assertArrayEquals(new int[] {1, 2, 3}, new int[] {event.iEventNow, event.iSessNow, event.iPrio});

        zvJniConnect.OutInfo info = new zvJniConnect.OutInfo();
        assertEquals(0, zv.jniInfo(41, 42, info));
        assertEquals(List.of("peer", "pub", "priv", "listen"),
                List.of(info.sPeerID, info.sAddrPub, info.sAddrPriv, info.sListenID));
        assertEquals(7, info.iCnntType);

        assertEquals(0, zv.jniWrite(41, 42, new byte[] {1, 2, 3}, 0));
        assertEquals(ERR_BRIDGE, zv.jniWrite(41, 42, new byte[0], 0));

        zvJniConnect.OutRead read = new zvJniConnect.OutRead();
        read.iPrio = prio;
        assertEquals(5, zv.jniRead(41, 42, 64, read));
        assertArrayEquals(cText("data"), read.byBuf);
        countPriority(read.iPrio, prio, fromIPrio, fromDefault);
        read.iPrio = prio;
        assertEquals(9, zv.jniPeek(41, 42, read));
        countPriority(read.iPrio, prio, fromIPrio, fromDefault);
        assertEquals(0, zv.jniPend(41, 42, 3));

        assertEquals(0, zv.jniServerRequest(41, "request", 5));
        zvJniConnect.OutServerReply reply = new zvJniConnect.OutServerReply();
        assertEquals(0, zv.jniServerReply(41, reply));
        assertEquals("reply", reply.sData);
        assertEquals(12, reply.iParam);
        zvJniConnect.OutServerNotify note = new zvJniConnect.OutServerNotify();
        assertEquals(0, zv.jniServerNotify(41, note));
        assertEquals("note", note.sData);

        assertEquals(0, zv.jniLanScanStart(41));
        zvJniConnect.OutLanScanResult scan = new zvJniConnect.OutLanScanResult();
        assertEquals(3, zv.jniLanScanResult(41, scan));
        for (int i = 0; i < 3; i++) {
            assertEquals(String.valueOf((char) ('A' + i)), scan.Result[i].sID);
            assertEquals(String.valueOf((char) ('a' + i)), scan.Result[i].sAddr);
        }

        assertEquals(0, zv.jniPeerFwdCfg(41, 1, 2, 3, 4, "cfg"));
        zvJniConnect.OutPeerFwdStatus status = new zvJniConnect.OutPeerFwdStatus();
        assertEquals(0, zv.jniPeerFwdStatus(41, status));
        assertArrayEquals(new int[] {1, 2}, new int[] {status.iStatus, status.iSessCount});
        zvJniConnect.OutPeerFwdStatistic statistic = new zvJniConnect.OutPeerFwdStatistic();
        assertEquals(0, zv.jniPeerFwdStatistic(41, statistic));
        assertArrayEquals(new int[] {3, 4}, new int[] {statistic.iSpeed, statistic.iByteCount});
        zvJniConnect.OutPeerFwdStatUsed used = new zvJniConnect.OutPeerFwdStatUsed();
        assertEquals(0, zv.jniPeerFwdStatUsed(41, used));
        assertArrayEquals(new int[] {5, 6, 7, 8},
                new int[] {used.iSendSpeed, used.iSendByteCount, used.iRecvSpeed, used.iRecvByteCount});
    }

    /** The library leaves the priority as given, so it comes back as either this thread's own or the default. */
    private static void countPriority(int got, int own, AtomicLong fromIPrio, AtomicLong fromDefault) {
        if (got == own) {
            fromIPrio.incrementAndGet();
        } else {
            assertEquals(zvJniConnect.DEFAULT_PRIO, got, "a priority that is neither this thread's nor the default");
            fromDefault.incrementAndGet();
        }
    }
}
