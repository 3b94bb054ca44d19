package com.zelvane.connect.e2e;

import static com.zelvane.connect.loopback.LoopbackCodes.*;
import static org.junit.jupiter.api.Assertions.*;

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
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestInfo;

/**
 * The bridge and the loopback library together: every family of methods, end to end. Runs with the loopback
 * library on the library path instead of the scripted library (its name keeps it out of the scripted library's runs).
 */
class LoopbackE2E {
    private final zvJniConnect zv = new zvJniConnect();
    private final Instances instances = new Instances();
    private String prefix;

    @BeforeEach
    void name(TestInfo info) {
        prefix = info.getTestMethod().orElseThrow().getName() + ".";
        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){0}"));
    }

    @AfterEach
    void cleanUp() {
        instances.endAll();
    }

    private int start(String id) {
        return instances.start(prefix + id);
    }

    private OutEvent await(int instance, int code) {
        return instances.await(instance, code);
    }

    /** Opens a session from a to the instance named b; returns {a's session, b's session}. */
    private int[] connect(int a, int b, String bId) {
        int sa = zv.jniOpen(a, prefix + bId);
        assertTrue(sa > 0, "jniOpen = " + sa);
        assertEquals(sa, await(a, EV_CONNECT).iSessNow);
        return new int[] {sa, await(b, EV_CONNECT).iSessNow};
    }

    private static byte[] ascii(String s) {
        return s.getBytes(StandardCharsets.US_ASCII);
    }

    @Test
    void lifecycleGivesEachInstanceItsIdentityAndRefusesASecondWithTheSame() {
        assertEquals(VERSION_TEXT, zv.jniVersion());
        int a = start("a");
        assertEquals(prefix + "a", zv.jniSelf(a));
        assertEquals(ERR_DUPLICATE, zv.jniInitialize(0, prefix + "a", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0));
        assertEquals(OK, zv.jniLoginNow(a, 0));
        assertEquals(0, zv.jniCleanup(a));
        assertEquals(ERR_INSTANCE, zv.jniCleanup(a));
        assertEquals("", zv.jniSelf(a), "an ended instance has no identity");
        start("a");  // the identity is free again
    }

    @Test
    void sessionsConnectBothSidesDescribeThePeerAndTellItAboutTheClose() {
        int a = start("a"), b = start("b");
        int[] s = connect(a, b, "b");
        assertEquals(1, zv.jniConnected(a, s[0]));

        OutInfo info = new OutInfo();
        assertEquals(0, zv.jniInfo(a, s[0], info));
        assertEquals(prefix + "b", info.sPeerID);
        assertEquals("loopback:" + b, info.sAddrPub);
        assertEquals("loopback:" + b + "." + s[1], info.sAddrPriv);
        assertEquals(prefix + "a", info.sListenID);
        assertEquals(CNNT_LOOPBACK, info.iCnntType);

        assertEquals(0, zv.jniClose(a, s[0]));
        assertEquals(s[1], await(b, EV_CLOSE).iSessNow);
        assertEquals(0, zv.jniConnected(b, s[1]));
        assertEquals(ERR_CLOSED, zv.jniWrite(b, s[1], ascii("late"), 4));
        OutEvent none = new OutEvent();
        assertEquals(0, zv.jniEvent(a, 0, none));
        assertEquals(EV_NONE, none.iEventNow);
    }

    @Test
    void transferReadsEachMessageFromTheQueueItsEventNamesOnceTheSwitchIsOn() {
        int a = start("a"), b = start("b");
        int[] s = connect(a, b, "b");
        String[] texts = {"low", "high", "default", "large:" + "x".repeat(5000)};
        int[] prios = {6, 1, 4, 2};

        // With the switch off every read is of queue 4: the priority-6 message is not reachable.
        assertEquals(3, zv.jniWrite(a, s[0], ascii(texts[0]), prios[0]));
        OutRead off = new OutRead();
        off.iPrio = 6;
        assertEquals(0, zv.jniRead(b, s[1], 100, off));

        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){1}"));
        for (int i = 1; i < texts.length; i++)
            assertEquals(texts[i].length(), zv.jniWrite(a, s[0], ascii(texts[i]), prios[i]));
        for (int i = 0; i < texts.length; i++) {
            OutEvent e = await(b, EV_READ);
            assertEquals(s[1], e.iSessNow);
            assertEquals(prios[i], e.iPrio);
            // The message in parts of at most 1000 bytes, each from the queue the event named.
            ByteArrayOutputStream got = new ByteArrayOutputStream();
            OutRead r = new OutRead();
            r.iPrio = e.iPrio;
            while (zv.jniPeek(b, s[1], r) > 0) {
                int n = zv.jniRead(b, s[1], 1000, r);
                assertTrue(n > 0 && n <= 1000, "read " + n);
                assertEquals(n, r.byBuf.length);
                assertEquals(prios[i], r.iPrio);
                got.writeBytes(r.byBuf);
            }
            assertEquals(texts[i], got.toString(StandardCharsets.US_ASCII));
        }
        assertEquals(0, zv.jniPend(b, s[1], PEND_ALL_QUEUES));
    }

    @Test
    void serverEchoesARequestWithItsIntAndPassesANotifyRequestToTheOthers() {
        int a = start("a"), b = start("b");
        assertEquals(0, zv.jniServerRequest(a, NOTIFY_REQUEST + "hello", 77));
        await(a, EV_SERVER_REPLY);
        OutServerReply reply = new OutServerReply();
        assertEquals(0, zv.jniServerReply(a, reply));
        assertEquals(REPLY_PREFIX + NOTIFY_REQUEST + "hello", reply.sData);
        assertEquals(77, reply.iParam);
        assertEquals(ERR_EMPTY, zv.jniServerReply(a, reply));

        await(b, EV_SERVER_NOTIFY);
        OutServerNotify note = new OutServerNotify();
        assertEquals(0, zv.jniServerNotify(b, note));
        assertEquals(prefix + "a: hello", note.sData);
        assertEquals(ERR_EMPTY, zv.jniServerNotify(a, note));
    }

    @Test
    void lanScanListsTheOtherLiveInstancesAfterItsCompletionEvent() {
        int a = start("a");
        Set<String> others = new HashSet<>();
        for (int i = 0; i < 3; i++) {
            start("n" + i);
            others.add(prefix + "n" + i);
        }
        OutLanScanResult result = new OutLanScanResult();
        assertEquals(0, zv.jniLanScanResult(a, result), "no scan has finished yet");
        assertEquals(0, result.Result.length);

        assertEquals(0, zv.jniLanScanStart(a));
        await(a, EV_LAN_SCAN_DONE);
        assertEquals(3, zv.jniLanScanResult(a, result));
        Set<String> found = new HashSet<>();
        for (OutLanScanResult.Item item : result.Result) {
            found.add(item.sID);
            assertTrue(item.sAddr.startsWith("loopback:"), item.sAddr);
        }
        assertEquals(others, found);
    }

    @Test
    void peerForwardingCountsTheBytesEachSideSentAndReceived() {
        int a = start("a"), b = start("b");
        int[] s = connect(a, b, "b");
        assertEquals(0, zv.jniPeerFwdCfg(a, 1, 0, 0, 0, "relay"));
        byte[] data = new byte[1234];
        Arrays.fill(data, (byte) 7);
        assertEquals(1234, zv.jniWrite(a, s[0], data, 4));
        assertEquals(10, zv.jniWrite(b, s[1], Arrays.copyOf(data, 10), 4));

        OutPeerFwdStatus status = new OutPeerFwdStatus();
        assertEquals(0, zv.jniPeerFwdStatus(a, status));
        assertEquals(1, status.iStatus);
        assertEquals(1, status.iSessCount);
        OutPeerFwdStatUsed used = new OutPeerFwdStatUsed();
        assertEquals(0, zv.jniPeerFwdStatUsed(a, used));
        assertEquals(1234, used.iSendByteCount);
        assertEquals(10, used.iRecvByteCount);
        assertEquals(0, zv.jniPeerFwdStatUsed(b, used));
        assertEquals(10, used.iSendByteCount);
        assertEquals(1234, used.iRecvByteCount);
        OutPeerFwdStatistic statistic = new OutPeerFwdStatistic();
        assertEquals(0, zv.jniPeerFwdStatistic(b, statistic));
        assertEquals(1244, statistic.iByteCount);
    }
}
