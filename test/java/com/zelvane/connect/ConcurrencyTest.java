package com.zelvane.connect;

import static com.zelvane.connect.testing.StandIn.*;
import static com.zelvane.connect.testing.SucceedingLibrary.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Concurrently;
import com.zelvane.connect.testing.FreshLibrary;
import com.zelvane.connect.testing.FwdReader;
import com.zelvane.connect.testing.SucceedingLibrary;
import java.util.List;
import java.util.concurrent.atomic.AtomicLong;
import java.util.stream.IntStream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

/**
 * Many Java threads call every method at once against the scripted library, whose answers are fixed beforehand, while
 * the scripted library's own threads call the log callback and one more thread keeps switching the receive priority on
 * and off. Every result and every field written is checked; the bridge keeps no state between calls but the switch, so
 * no call may see anything of another.
 */
class ConcurrencyTest {
    private static final int THREADS = 16;
    private static final int ROUNDS = 4000;
    private static final int ERR_BRIDGE = zvJniConnect.ERR_BRIDGE;

    private final zvJniConnect zv = new zvJniConnect();

    @BeforeEach
    void scriptTheLibrary() {
        SucceedingLibrary.script();
        // The log callback is stored by initialise.
        assertEquals(INSTANCE, zv.jniInitialize(0, "a", "b", "c", null, "e", 0, 0, 0, 0, 0, 0, 0, 0));
    }

    @AfterEach
    void switchOff() {
        FreshLibrary.setSwitch(false);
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
        assertEquals(INSTANCE, zv.jniInitialize(1, "a", "b", "c", "d", "e", 1, 2, 3, 4, 5, 6, 7, 8));
        assertEquals(CODE, zv.jniCleanup(INSTANCE));
        assertEquals(CODE, zv.jniLoginNow(INSTANCE, 1));
        assertEquals(VERSION_TEXT, zv.jniVersion());
        assertEquals(SELF_TEXT, zv.jniSelf(INSTANCE));
        assertEquals(SESSION, zv.jniOpen(INSTANCE, "peer"));
        assertEquals(CODE, zv.jniClose(INSTANCE, SESSION));
        assertEquals(CODE, zv.jniConnected(INSTANCE, SESSION));

        zvJniConnect.OutEvent event = new zvJniConnect.OutEvent();
        assertEquals(0, zv.jniEvent(INSTANCE, 0, event));
        assertArrayEquals(EVENT_INTS, new int[] {event.iEventNow, event.iSessNow, event.iPrio});

        zvJniConnect.OutInfo info = new zvJniConnect.OutInfo();
        assertEquals(0, zv.jniInfo(INSTANCE, SESSION, info));
        assertEquals(List.of(PEER_ID, ADDR_PUB, ADDR_PRIV, LISTEN_ID),
                List.of(info.sPeerID, info.sAddrPub, info.sAddrPriv, info.sListenID));
        assertEquals(CNNT_TYPE, info.iCnntType);

        assertEquals(CODE, zv.jniWrite(INSTANCE, SESSION, new byte[] {1, 2, 3}, 0));
        assertEquals(ERR_BRIDGE, zv.jniWrite(INSTANCE, SESSION, new byte[0], 0));

        zvJniConnect.OutRead read = new zvJniConnect.OutRead();
        read.iPrio = prio;
        assertEquals(READ_DATA.length, zv.jniRead(INSTANCE, SESSION, READ_DATA.length, read));
        assertArrayEquals(READ_DATA, read.byBuf);
        countPriority(read.iPrio, prio, fromIPrio, fromDefault);
        read.iPrio = prio;
        assertEquals(PEEK_RESULT, zv.jniPeek(INSTANCE, SESSION, read));
        countPriority(read.iPrio, prio, fromIPrio, fromDefault);
        assertEquals(CODE, zv.jniPend(INSTANCE, SESSION, 3));

        assertEquals(CODE, zv.jniServerRequest(INSTANCE, "request", 5));
        zvJniConnect.OutServerReply reply = new zvJniConnect.OutServerReply();
        assertEquals(0, zv.jniServerReply(INSTANCE, reply));
        assertEquals(REPLY, reply.sData);
        assertEquals(REPLY_PARAM, reply.iParam);
        zvJniConnect.OutServerNotify note = new zvJniConnect.OutServerNotify();
        assertEquals(0, zv.jniServerNotify(INSTANCE, note));
        assertEquals(NOTIFICATION, note.sData);

        assertEquals(CODE, zv.jniLanScanStart(INSTANCE));
        zvJniConnect.OutLanScanResult scan = new zvJniConnect.OutLanScanResult();
        assertEquals(SCAN_COUNT, zv.jniLanScanResult(INSTANCE, scan));
        for (int i = 0; i < SCAN_COUNT; i++) {
            assertEquals("id-" + i, scan.Result[i].sID);
            assertEquals("addr-" + i, scan.Result[i].sAddr);
        }

        assertEquals(CODE, zv.jniPeerFwdCfg(INSTANCE, 1, 2, 3, 4, "cfg"));
        for (FwdReader reader : FwdReader.values()) {
            Object out = reader.preset(-100);
            assertEquals(0, reader.call(zv, INSTANCE, out));
            int first = SucceedingLibrary.first(reader);
            assertArrayEquals(IntStream.range(first, first + reader.fields().length).toArray(), reader.values(out));
        }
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
