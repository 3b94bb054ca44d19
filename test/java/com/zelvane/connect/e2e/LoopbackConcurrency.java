package com.zelvane.connect.e2e;

import static com.zelvane.connect.loopback.LoopbackCodes.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.Concurrently;
import com.zelvane.connect.zvJniConnect;
import com.zelvane.connect.zvJniConnect.OutEvent;
import com.zelvane.connect.zvJniConnect.OutInfo;
import com.zelvane.connect.zvJniConnect.OutLanScanResult;
import com.zelvane.connect.zvJniConnect.OutPeerFwdStatUsed;
import com.zelvane.connect.zvJniConnect.OutPeerFwdStatistic;
import com.zelvane.connect.zvJniConnect.OutPeerFwdStatus;
import com.zelvane.connect.zvJniConnect.OutRead;
import com.zelvane.connect.zvJniConnect.OutServerNotify;
import com.zelvane.connect.zvJniConnect.OutServerReply;
import java.io.ByteArrayOutputStream;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Many Java threads use every method at once through the loopback library, each on instances of its own, while the
 * library's own thread answers server requests and scans (and calls the log callback for them), and one more thread
 * keeps rewriting the receive-priority switch. Every result is checked: the bytes written on each priority are read
 * back whole and in order, in reads of random sizes, and every write announces its priority in an event. Runs with
 * the loopback library on the library path (its name keeps it out of the scripted library's runs).
 */
class LoopbackConcurrency {
    static final int THREADS = 16;
    static final int ROUNDS = 60;
    static final int MESSAGES = 40;  // per round

    private final zvJniConnect zv = new zvJniConnect();
    private final Instances instances = new Instances();

    @AfterEach
    void cleanUp() {
        instances.endAll();
        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){0}"));
    }

    @Test
    void everyMethodAtOnceFromManyThreadsWithDataReadBackWholeAndInOrder() throws Exception {
        // Reading from a chosen queue needs the switch on throughout. The toggler writes two values that share no
        // half: a switch read torn between them would read 0, and the reads would then go to the default queue.
        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){1}"));
        Concurrently.run(THREADS, t -> new Worker(t).run(), done -> {
            for (int i = 0; !done.getAsBoolean(); i++) {
                assertEquals(0, zv.jniSetConfig(i % 2 == 0 ? "(InputRecvPrio){65536}" : "(InputRecvPrio){1}"));
            }
        });
    }

    private int start(String id) {
        return instances.start(id);
    }

    private void end(int h) {
        instances.end(h);
    }

    private OutEvent await(int instance, int code) {
        return instances.await(instance, code);
    }

    /** One thread's instances and everything it expects of them. */
    private final class Worker {
        final int thread;
        final String aId, bId;
        final Random rnd;
        long sent;  // bytes a wrote in all

        Worker(int thread) {
            this.thread = thread;
            this.aId = "concurrency." + thread + ".a";
            this.bId = "concurrency." + thread + ".b";
            this.rnd = new Random(thread);
        }

        void run() {
            int a = start(aId), b = start(bId);
            int sa = zv.jniOpen(a, bId);
            assertTrue(sa > 0, "jniOpen = " + sa);
            int sb = await(b, EV_CONNECT).iSessNow;
            for (int round = 0; round < ROUNDS; round++) {
                transfer(a, sa, b, sb);
                instanceMethods(a, sa, b, round);
                sessionChurn(a, round);
            }
        }

        /** Messages on random priorities, then each queue read back in reads of random sizes. */
        void transfer(int a, int sa, int b, int sb) {
            ByteArrayOutputStream[] expected = new ByteArrayOutputStream[PRIO_COUNT];
            int[] perQueue = new int[PRIO_COUNT];
            int[] order = new int[MESSAGES];
            for (int p = 0; p < PRIO_COUNT; p++) expected[p] = new ByteArrayOutputStream();
            for (int m = 0; m < MESSAGES; m++) {
                int p = rnd.nextInt(PRIO_COUNT);
                byte[] msg = new byte[1 + rnd.nextInt(300)];
                rnd.nextBytes(msg);
                msg[0] = (byte) thread;
                assertEquals(msg.length, zv.jniWrite(a, sa, msg, p));
                expected[p].writeBytes(msg);
                perQueue[p]++;
                order[m] = p;
                sent += msg.length;
            }
            assertEquals(MESSAGES, zv.jniPend(b, sb, PEND_ALL_QUEUES));
            for (int m = 0; m < MESSAGES; m++) {
                OutEvent e = new OutEvent();
                assertEquals(0, zv.jniEvent(b, 0, e));
                assertArrayEquals(new int[] {EV_READ, sb, order[m]}, new int[] {e.iEventNow, e.iSessNow, e.iPrio},
                        "read event " + m);
            }
            for (int p = 0; p < PRIO_COUNT; p++) {
                assertEquals(perQueue[p], zv.jniPend(b, sb, p));
                OutRead peek = new OutRead();
                peek.iPrio = p;
                int left = zv.jniPeek(b, sb, peek);
                assertEquals(perQueue[p] == 0 ? 0 : 1, Integer.signum(left), "peek at queue " + p);
                ByteArrayOutputStream got = new ByteArrayOutputStream();
                while (true) {
                    OutRead out = new OutRead();
                    out.iPrio = p;
                    int size = 1 + rnd.nextInt(400);
                    int n = zv.jniRead(b, sb, size, out);
                    if (n == 0) break;
                    assertTrue(n > 0 && n <= size, "jniRead = " + n + " for " + size);
                    assertEquals(n, out.byBuf.length);
                    assertEquals(p, out.iPrio);
                    got.writeBytes(out.byBuf);
                }
                assertArrayEquals(expected[p].toByteArray(), got.toByteArray(), "queue " + p + " read back");
            }
        }

        void instanceMethods(int a, int sa, int b, int round) {
            assertEquals(VERSION_TEXT, zv.jniVersion());
            assertEquals(aId, zv.jniSelf(a));
            assertEquals(0, zv.jniLoginNow(a, 0));
            assertEquals(1, zv.jniConnected(a, sa));

            OutInfo info = new OutInfo();
            assertEquals(0, zv.jniInfo(a, sa, info));
            assertEquals(List.of(bId, aId, "loopback:" + b, CNNT_LOOPBACK),
                    List.of(info.sPeerID, info.sListenID, info.sAddrPub, info.iCnntType));

            String request = "hello " + thread + " " + round;
            assertEquals(0, zv.jniServerRequest(a, request, round));
            await(a, EV_SERVER_REPLY);
            OutServerReply reply = new OutServerReply();
            assertEquals(0, zv.jniServerReply(a, reply));
            assertEquals(List.of(REPLY_PREFIX + request, round), List.of(reply.sData, reply.iParam));
            assertEquals(ERR_EMPTY, zv.jniServerNotify(a, new OutServerNotify()));

            assertEquals(0, zv.jniLanScanStart(a));
            await(a, EV_LAN_SCAN_DONE);
            OutLanScanResult scan = new OutLanScanResult();
            int found = zv.jniLanScanResult(a, scan);
            assertTrue(found >= 1 && found <= 32, "scan found " + found);  // b at least
            assertEquals(found, scan.Result.length);
            for (OutLanScanResult.Item item : scan.Result) {
                assertTrue(item.sAddr.startsWith("loopback:"), item.sAddr);
                assertTrue(item.sID.startsWith("concurrency."), item.sID);
            }

            assertEquals(0, zv.jniPeerFwdCfg(a, 1, 0, 0, 0, "forward " + thread));
            OutPeerFwdStatus status = new OutPeerFwdStatus();
            assertEquals(0, zv.jniPeerFwdStatus(a, status));
            assertEquals(List.of(1, 1), List.of(status.iStatus, status.iSessCount));
            OutPeerFwdStatUsed used = new OutPeerFwdStatUsed();
            assertEquals(0, zv.jniPeerFwdStatUsed(a, used));
            assertEquals(List.of((int) sent, 0), List.of(used.iSendByteCount, used.iRecvByteCount));
            OutPeerFwdStatUsed bUsed = new OutPeerFwdStatUsed();
            assertEquals(0, zv.jniPeerFwdStatUsed(b, bUsed));
            assertEquals(List.of(0, (int) sent), List.of(bUsed.iSendByteCount, bUsed.iRecvByteCount));
            OutPeerFwdStatistic statistic = new OutPeerFwdStatistic();
            assertEquals(0, zv.jniPeerFwdStatistic(a, statistic));
            assertEquals((int) sent, statistic.iByteCount);
            assertTrue(statistic.iSpeed >= 0);
        }

        /** An instance that lives for one round, with a session opened to it and closed again. */
        void sessionChurn(int a, int round) {
            String cId = "concurrency." + thread + ".c" + round;
            int c = start(cId);
            int sac = zv.jniOpen(a, cId);
            assertTrue(sac > 0, "jniOpen = " + sac);
            assertEquals(0, zv.jniClose(a, sac));
            end(c);
        }
    }
}
