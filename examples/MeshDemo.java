import static com.zelvane.connect.loopback.LoopbackCodes.CNNT_MESH;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_CLOSE;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_CONNECT;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_LAN_SCAN_DONE;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_NONE;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_READ;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_SERVER_NOTIFY;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_SERVER_REPLY;
import static com.zelvane.connect.loopback.LoopbackCodes.MESH_KEY;
import static com.zelvane.connect.loopback.LoopbackCodes.NOTIFY_REQUEST;

import com.zelvane.connect.zvJniConnect;
import com.zelvane.connect.zvJniConnect.OutEvent;
import com.zelvane.connect.zvJniConnect.OutInfo;
import com.zelvane.connect.zvJniConnect.OutLanScanResult;
import com.zelvane.connect.zvJniConnect.OutPeerFwdStatUsed;
import com.zelvane.connect.zvJniConnect.OutRead;
import com.zelvane.connect.zvJniConnect.OutServerNotify;
import com.zelvane.connect.zvJniConnect.OutServerReply;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;

/**
 * Two programs on one machine through the loopback library's mesh: start {@code MeshDemo <folder> wait} in one
 * terminal and {@code MeshDemo <folder> call} in another, with the same folder. The caller (alice) finds the waiter
 * (bob) by a LAN scan, opens a session, sends messages on several priorities and reads bob's answers, sends a
 * notification through the server, and ends; bob sees the end and ends too.
 *
 * <p>Exits 0 when every step gave what the loopback library documents, 1 with a message naming the step otherwise.
 */
public final class MeshDemo {
    private static final int WAIT_MS = 1000;
    private static final int GIVE_UP_MS = 60_000;

    private final zvJniConnect zv = new zvJniConnect();
    private final String who;

    private MeshDemo(String who) {
        this.who = who;
    }

    private static final class Failure extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Failure(String message) {
            super(message);
        }
    }

    private static void expect(boolean ok, String what) {
        if (!ok) throw new Failure(what);
    }

    private void say(String text) {
        System.out.println(who + ": " + text);
    }

    private int start(String folder) {
        expect(zv.jniSetConfig("(InputRecvPrio){1}" + MESH_KEY + "{" + folder + "}") == 0,
                "jniSetConfig refused the folder " + folder + " (not absolute, cannot be made, or others may write it)");
        int h = zv.jniInitialize(0, who, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        expect(h > 0, "jniInitialize(" + who + ") returned " + h + (h == -13 ? ": the name is taken in the mesh" : ""));
        say("instance " + h + " in the mesh of " + folder + ", process " + ProcessHandle.current().pid());
        return h;
    }

    /** The next event, waiting at most GIVE_UP_MS in all. */
    private OutEvent next(int h) {
        long end = System.currentTimeMillis() + GIVE_UP_MS;
        for (;;) {
            OutEvent e = new OutEvent();
            expect(zv.jniEvent(h, WAIT_MS, e) == 0, "jniEvent failed");
            if (e.iEventNow != EV_NONE) return e;
            expect(System.currentTimeMillis() < end, "nothing happened for " + GIVE_UP_MS / 1000 + " s");
        }
    }

    private OutEvent await(int h, int code) {
        for (OutEvent e = next(h); ; e = next(h))
            if (e.iEventNow == code) return e;
    }

    private String receive(int h, OutEvent e) {
        OutRead r = new OutRead();
        r.iPrio = e.iPrio;
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        while (zv.jniPeek(h, e.iSessNow, r) > 0) {
            expect(zv.jniRead(h, e.iSessNow, 1024, r) > 0, "jniRead failed");
            all.writeBytes(r.byBuf);
        }
        return all.toString(StandardCharsets.US_ASCII);
    }

    private static String shorten(String s) {
        return s.length() <= 40 ? s : s.substring(0, 30) + "... (" + s.length() + " chars)";
    }

    private void send(int h, int s, String text, int prio) {
        byte[] m = text.getBytes(StandardCharsets.US_ASCII);
        expect(zv.jniWrite(h, s, m, prio) == m.length, "jniWrite failed");
        say("sent \"" + shorten(text) + "\" on priority " + prio);
    }

    private void describe(int h, int s) {
        OutInfo info = new OutInfo();
        expect(zv.jniInfo(h, s, info) == 0, "jniInfo failed");
        say(String.format("session %d: peer \"%s\" at %s (%s), connection type %d", s, info.sPeerID, info.sAddrPub,
                info.sAddrPriv, info.iCnntType));
        expect(info.iCnntType == CNNT_MESH, "the peer is not named as another process");
    }

    /** Bob: answers what comes until the caller ends. */
    private void waitForCalls(String folder) {
        int h = start(folder);
        say("waiting for a call");
        int answered = 0;
        for (;;) {
            OutEvent e = next(h);
            if (e.iEventNow == EV_CONNECT) {
                say("session " + e.iSessNow + " opened by a caller");
                describe(h, e.iSessNow);
            } else if (e.iEventNow == EV_READ) {
                String text = receive(h, e);
                say("got \"" + shorten(text) + "\" on priority " + e.iPrio);
                send(h, e.iSessNow, "re: " + text, e.iPrio);
                answered++;
            } else if (e.iEventNow == EV_SERVER_NOTIFY) {
                OutServerNotify n = new OutServerNotify();
                expect(zv.jniServerNotify(h, n) == 0, "jniServerNotify failed");
                say("notification \"" + n.sData + "\"");
            } else if (e.iEventNow == EV_CLOSE) {
                say("session " + e.iSessNow + " closed: the caller has ended; " + answered + " message(s) answered");
                expect(zv.jniCleanup(h) == 0, "jniCleanup failed");
                say("done");
                return;
            }
        }
    }

    /** Alice: finds bob by scanning, talks, and ends. */
    private void call(String folder) {
        int h = start(folder);
        long end = System.currentTimeMillis() + GIVE_UP_MS;
        String peer = null;
        while (peer == null) {
            expect(zv.jniLanScanStart(h) == 0, "jniLanScanStart failed");
            await(h, EV_LAN_SCAN_DONE);
            OutLanScanResult scan = new OutLanScanResult();
            int found = zv.jniLanScanResult(h, scan);
            for (int i = 0; i < found; i++) {
                say("scan found \"" + scan.Result[i].sID + "\" at " + scan.Result[i].sAddr);
                if (scan.Result[i].sID.equals("bob")) peer = "bob";
            }
            if (peer == null) {
                expect(System.currentTimeMillis() < end, "nobody named bob in the mesh after " + GIVE_UP_MS / 1000
                        + " s: start MeshDemo " + folder + " wait first");
                say("bob is not there yet; scanning again");
                try {
                    Thread.sleep(500);
                } catch (InterruptedException ie) {
                    Thread.currentThread().interrupt();
                    throw new Failure("interrupted");
                }
            }
        }
        int s = zv.jniOpen(h, peer);
        expect(s > 0, "jniOpen(" + peer + ") returned " + s);
        await(h, EV_CONNECT);
        describe(h, s);
        String[] texts = {"hello bob", "urgent: are you there?", "bulk: " + "0123456789".repeat(300)};
        int[] prios = {4, 0, 6};
        for (int i = 0; i < texts.length; i++) send(h, s, texts[i], prios[i]);
        for (int i = 0; i < texts.length; i++) {
            OutEvent e = await(h, EV_READ);
            String text = receive(h, e);
            say("got \"" + shorten(text) + "\" on priority " + e.iPrio);
            expect(text.equals("re: " + texts[i]) && e.iPrio == prios[i], "bob's answer is not the one due");
        }
        expect(zv.jniServerRequest(h, NOTIFY_REQUEST + "alice is leaving", 1) == 0, "jniServerRequest failed");
        await(h, EV_SERVER_REPLY);
        expect(zv.jniServerReply(h, new OutServerReply()) == 0, "jniServerReply failed");
        OutPeerFwdStatUsed used = new OutPeerFwdStatUsed();
        expect(zv.jniPeerFwdStatUsed(h, used) == 0, "jniPeerFwdStatUsed failed");
        say("sent " + used.iSendByteCount + " bytes, received " + used.iRecvByteCount + " bytes across processes");
        expect(zv.jniClose(h, s) == 0 && zv.jniCleanup(h) == 0, "jniClose or jniCleanup failed");
        say("done");
    }

    public static void main(String[] args) {
        if (args.length != 2 || !(args[1].equals("wait") || args[1].equals("call"))) {
            System.err.println("usage: MeshDemo <absolute folder> wait|call");
            System.exit(2);
        }
        try {
            if (args[1].equals("wait")) new MeshDemo("bob").waitForCalls(args[0]);
            else new MeshDemo("alice").call(args[0]);
        } catch (Failure f) {
            System.out.flush();
            System.err.println("mesh demo FAILED: " + f.getMessage());
            System.exit(1);
        }
    }
}
