package com.zelvane.connect.e2e;

import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.ChildVm;
import com.zelvane.connect.testing.VmComplaints;
import com.zelvane.connect.zvJniConnect;
import com.zelvane.connect.zvJniConnect.OutEvent;
import com.zelvane.connect.zvJniConnect.OutInfo;
import com.zelvane.connect.zvJniConnect.OutLanScanResult;
import com.zelvane.connect.zvJniConnect.OutPeerFwdStatUsed;
import com.zelvane.connect.zvJniConnect.OutRead;
import com.zelvane.connect.zvJniConnect.OutServerNotify;
import com.zelvane.connect.zvJniConnect.OutServerReply;
import java.io.BufferedReader;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * Three VMs through the module, on the loopback library in mesh mode: this one and two peers it starts, which find
 * each other by a LAN scan, connect, exchange messages on several priorities, describe their sessions, get the
 * server's notifications and see each other end, one by closing and one by being killed.
 */
class LoopbackMesh {
    static final int EV_NONE = 0, EV_CONNECT = 1, EV_CLOSE = 2, EV_READ = 3, EV_SERVER_REPLY = 4,
            EV_SERVER_NOTIFY = 5, EV_LANSCAN_DONE = 6;
    static final int CNNT_MESH = 2;
    static final int WAIT_MS = 10_000;  // only keeps a broken library from hanging the run
    static final int KILL_WAIT_MS = 30_000;

    private final zvJniConnect zv = new zvJniConnect();
    private final List<Process> peers = new ArrayList<>();
    private Path folder;
    private int me;

    /**
     * A peer VM: joins the mesh of the folder under the identity given, says "ready", answers each message with
     * the same bytes on the same queue, reports what else happens, and ends when a message "bye" comes (closing
     * its side first).
     */
    public static final class Peer {
        public static void main(String[] args) {
            zvJniConnect zv = new zvJniConnect();
            check(zv.jniSetConfig("(InputRecvPrio){1}(LoopbackMesh){" + args[0] + "}") == 0, "config");
            int h = zv.jniInitialize(0, args[1], "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
            check(h > 0, "initialize " + h);
            System.out.println("ready");
            for (;;) {
                OutEvent e = new OutEvent();
                check(zv.jniEvent(h, WAIT_MS, e) == 0, "event");
                if (e.iEventNow == EV_NONE) continue;
                if (e.iEventNow == EV_CONNECT || e.iEventNow == EV_CLOSE) {
                    System.out.println((e.iEventNow == EV_CONNECT ? "connect " : "close ") + e.iSessNow);
                } else if (e.iEventNow == EV_SERVER_NOTIFY) {
                    OutServerNotify n = new OutServerNotify();
                    check(zv.jniServerNotify(h, n) == 0, "notify");
                    System.out.println("notify " + n.sData);
                } else if (e.iEventNow == EV_READ) {
                    byte[] m = readWhole(zv, h, e);
                    if (new String(m, StandardCharsets.US_ASCII).equals("bye")) {
                        check(zv.jniClose(h, e.iSessNow) == 0, "close");
                        check(zv.jniCleanup(h) == 0, "cleanup");
                        System.out.println("bye");
                        return;
                    }
                    check(zv.jniWrite(h, e.iSessNow, m, e.iPrio) == m.length, "echo");
                }
                System.out.flush();
            }
        }

        private static void check(boolean ok, String what) {
            if (!ok) {
                System.out.println("FAILED " + what);
                System.exit(1);
            }
        }
    }

    static byte[] readWhole(zvJniConnect zv, int h, OutEvent e) {
        OutRead r = new OutRead();
        r.iPrio = e.iPrio;
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        while (zv.jniPeek(h, e.iSessNow, r) > 0) {
            assertTrue(zv.jniRead(h, e.iSessNow, 1000, r) > 0);
            all.writeBytes(r.byBuf);
        }
        return all.toByteArray();
    }

    /** A started peer, and its output line by line. */
    private static final class Running {
        final Process process;
        final BlockingQueue<String> lines = new LinkedBlockingQueue<>();
        final StringBuilder all = new StringBuilder();

        Running(Process p) {
            process = p;
            Thread t = new Thread(() -> {
                try (BufferedReader in = new BufferedReader(
                        new InputStreamReader(p.getInputStream(), StandardCharsets.ISO_8859_1))) {
                    for (String l; (l = in.readLine()) != null; ) {
                        synchronized (all) {
                            all.append(l).append('\n');
                        }
                        lines.add(l);
                    }
                } catch (IOException ignored) {
                    // the peer ended
                }
            });
            t.setDaemon(true);
            t.start();
        }

        String until(String prefix) throws InterruptedException {
            for (;;) {
                String l = lines.poll(WAIT_MS, TimeUnit.MILLISECONDS);
                assertNotNull(l, "the peer said nothing starting with \"" + prefix + "\"; its output:\n" + output());
                if (l.startsWith(prefix)) return l;
            }
        }

        String output() {
            synchronized (all) {
                return all.toString();
            }
        }
    }

    @AfterEach
    void cleanUp() throws IOException {
        if (me > 0) zv.jniCleanup(me);
        for (Process p : peers) p.destroyForcibly();
        if (folder != null) {
            try (Stream<Path> walk = Files.walk(folder)) {
                walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }

    private Running peer(String id) throws IOException, InterruptedException {
        List<String> vmArgs = List.of("-Djava.library.path=" + System.getProperty("java.library.path"), "-cp",
                System.getProperty("java.class.path"));
        Process p = ChildVm.start(ChildVm.command(vmArgs, Peer.class, folder.toString(), id), Map.of());
        peers.add(p);
        Running r = new Running(p);
        r.until("ready");
        return r;
    }

    private OutEvent await(int code) {
        for (int i = 0; i < 1000; i++) {
            OutEvent e = new OutEvent();
            assertEquals(0, zv.jniEvent(me, WAIT_MS, e));
            if (e.iEventNow == code || e.iEventNow == EV_NONE) {
                assertEquals(code, e.iEventNow, "the awaited event did not come");
                return e;
            }
        }
        throw new AssertionError("event " + code + " never came");
    }

    @Test
    void threeVmsFindEachOtherTalkAndSeeEachOtherEnd() throws Exception {
        folder = Files.createTempDirectory("zvmesh", PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
        String tag = "." + ProcessHandle.current().pid();
        Running bob = peer("bob" + tag), carol = peer("carol" + tag);
        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){1}(LoopbackMesh){" + folder + "}"));
        me = zv.jniInitialize(0, "alice" + tag, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        assertTrue(me > 0, "jniInitialize = " + me);
        assertEquals(-13, zv.jniInitialize(0, "bob" + tag, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0),
                "another VM's identity is taken");

        // The scan finds both peers, each at an address naming its process.
        assertEquals(0, zv.jniLanScanStart(me));
        await(EV_LANSCAN_DONE);
        OutLanScanResult scan = new OutLanScanResult();
        assertEquals(2, zv.jniLanScanResult(me, scan));
        Map<String, String> found = new HashMap<>();
        for (OutLanScanResult.Item item : scan.Result) found.put(item.sID, item.sAddr);
        Map<String, Running> byId = Map.of("bob" + tag, bob, "carol" + tag, carol);
        for (var entry : byId.entrySet())
            assertTrue(found.get(entry.getKey()).startsWith("loopback:" + entry.getValue().process.pid() + "/"),
                    entry.getKey() + " found at " + found.get(entry.getKey()));

        // A session to each; messages on several priorities come back in order per queue.
        Map<String, Integer> session = new HashMap<>();
        for (String id : byId.keySet()) {
            int s = zv.jniOpen(me, id);
            assertTrue(s > 0, "jniOpen(" + id + ") = " + s);
            assertEquals(s, await(EV_CONNECT).iSessNow);
            byId.get(id).until("connect ");
            session.put(id, s);
            OutInfo info = new OutInfo();
            assertEquals(0, zv.jniInfo(me, s, info));
            assertEquals(id, info.sPeerID);
            assertEquals(CNNT_MESH, info.iCnntType);
            assertEquals(found.get(id), info.sAddrPub);
        }
        String[] texts = {"hello", "urgent", "bulk:" + "0123456789".repeat(300), "last"};
        int[] prios = {4, 0, 6, 2};
        int sent = 0;
        for (String id : byId.keySet())
            for (int i = 0; i < texts.length; i++) {
                byte[] m = texts[i].getBytes(StandardCharsets.US_ASCII);
                assertEquals(m.length, zv.jniWrite(me, session.get(id), m, prios[i]));
                sent += m.length;
            }
        Map<Integer, List<String>> echoed = new HashMap<>();
        for (int n = 0; n < 2 * texts.length; n++) {
            OutEvent e = await(EV_READ);
            echoed.computeIfAbsent(e.iSessNow, k -> new ArrayList<>())
                    .add(e.iPrio + ":" + new String(readWhole(zv, me, e), StandardCharsets.US_ASCII));
        }
        for (String id : byId.keySet()) {
            List<String> expected = new ArrayList<>();
            for (int i = 0; i < texts.length; i++) expected.add(prios[i] + ":" + texts[i]);
            List<String> got = echoed.get(session.get(id));
            assertNotNull(got, "nothing came back from " + id);
            assertEquals(expected, got);
        }
        OutPeerFwdStatUsed used = new OutPeerFwdStatUsed();
        assertEquals(0, zv.jniPeerFwdStatUsed(me, used));
        assertEquals(sent, used.iSendByteCount);
        assertEquals(sent, used.iRecvByteCount);

        // The server answers here; its notification reaches both other VMs.
        assertEquals(0, zv.jniServerRequest(me, "notify:meeting at noon", 7));
        await(EV_SERVER_REPLY);
        OutServerReply reply = new OutServerReply();
        assertEquals(0, zv.jniServerReply(me, reply));
        assertEquals("echo: notify:meeting at noon", reply.sData);
        for (Running r : byId.values()) assertEquals("notify alice" + tag + ": meeting at noon", r.until("notify "));

        // Carol ends by closing her side; bob's VM is killed. Both ends reach this VM.
        assertEquals(3, zv.jniWrite(me, session.get("carol" + tag), "bye".getBytes(StandardCharsets.US_ASCII), 4));
        assertEquals(session.get("carol" + tag), await(EV_CLOSE).iSessNow);
        carol.until("bye");
        assertTrue(carol.process.waitFor(WAIT_MS, TimeUnit.MILLISECONDS));
        assertEquals(0, carol.process.exitValue(), carol.output());
        bob.process.destroyForcibly();  // SIGKILL
        // The stream's end comes at once on a quiet machine; the wait is only
        // generous for a busy one (the latency is make bench's figure).
        OutEvent closed = new OutEvent();
        assertEquals(0, zv.jniEvent(me, KILL_WAIT_MS, closed));
        assertEquals(EV_CLOSE, closed.iEventNow, "no close within " + KILL_WAIT_MS + " ms of the kill");
        assertEquals(session.get("bob" + tag), closed.iSessNow);
        bob.process.waitFor();
        int again = zv.jniInitialize(0, "bob" + tag, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        assertTrue(again > 0, "the killed VM's identity is free again: " + again);
        assertEquals(0, zv.jniCleanup(again));
        for (Running r : List.of(bob, carol))
            VmComplaints.assertNone(r.output());
    }
}
