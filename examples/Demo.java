import static com.zelvane.connect.loopback.LoopbackCodes.EV_CLOSE;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_CONNECT;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_LAN_SCAN_DONE;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_NONE;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_READ;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_SERVER_NOTIFY;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_SERVER_REPLY;
import static com.zelvane.connect.loopback.LoopbackCodes.NOTIFY_REQUEST;
import static com.zelvane.connect.loopback.LoopbackCodes.REPLY_PREFIX;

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

/**
 * Two peers, alice and bob, through the zvJniConnect module and the loopback connection library: identities,
 * a session, messages on several priorities, the session's description, the server, a LAN scan, the forwarding
 * counters, and the end. Lines starting with "[zvloopback" are the library's own log text.
 *
 * <p>Exits 0 when every step gave what the loopback library documents, 1 with a message naming the step otherwise.
 */
public final class Demo {
    private static final int WAIT_MS = 5000;
    private static final int READ_CHUNK = 1024;

    private final zvJniConnect zv = new zvJniConnect();

    private static final class Failure extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Failure(String message) {
            super(message);
        }
    }

    private static void expect(boolean ok, String what) {
        if (!ok) throw new Failure(what);
    }

    private static int ok(int result, String call) {
        expect(result == 0, call + " returned " + result + ", expected 0");
        return result;
    }

    private static void say(String text) {
        System.out.println(text);
    }

    private static void section(String title) {
        say("");
        say("== " + title);
    }

    private int start(String id) {
        int h = zv.jniInitialize(0, id, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        expect(h > 0, "jniInitialize(" + id + ") returned " + h + ", expected a handle");
        say(id + ": instance " + h + ", identity \"" + zv.jniSelf(h) + "\"");
        expect(id.equals(zv.jniSelf(h)), "jniSelf(" + h + ") is not " + id);
        return h;
    }

    private OutEvent event(String who, int instance, int expected) {
        OutEvent e = new OutEvent();
        ok(zv.jniEvent(instance, WAIT_MS, e), "jniEvent(" + who + ")");
        expect(e.iEventNow == expected, who + " got event " + e.iEventNow + " where event " + expected + " was due");
        return e;
    }

    /** Reads the whole message an event announced, from the queue the event names, in parts of READ_CHUNK bytes. */
    private byte[] receive(String who, int instance, OutEvent e) {
        OutRead r = new OutRead();
        r.iPrio = e.iPrio;
        ByteArrayOutputStream all = new ByteArrayOutputStream();
        int parts = 0;
        for (int size; (size = zv.jniPeek(instance, e.iSessNow, r)) > 0; ) {
            int n = zv.jniRead(instance, e.iSessNow, READ_CHUNK, r);
            expect(n > 0 && n <= READ_CHUNK && n == Math.min(size, READ_CHUNK),
                    who + ": jniRead returned " + n + " with " + size + " bytes waiting");
            expect(r.iPrio == e.iPrio, who + ": read from priority " + r.iPrio + ", event named " + e.iPrio);
            all.writeBytes(r.byBuf);
            parts++;
        }
        byte[] bytes = all.toByteArray();
        say(String.format("%s: read %d byte(s) in %d part(s) from priority %d: \"%s\"", who, bytes.length, parts,
                e.iPrio, shorten(new String(bytes, StandardCharsets.US_ASCII))));
        return bytes;
    }

    private static String shorten(String s) {
        return s.length() <= 40 ? s : s.substring(0, 30) + "... (" + s.length() + " chars)";
    }

    private void send(String who, int instance, int session, String text, int prio) {
        int r = zv.jniWrite(instance, session, text.getBytes(StandardCharsets.US_ASCII), prio);
        expect(r == text.length(), who + ": jniWrite returned " + r + ", expected " + text.length());
        say(String.format("%s: sent %d byte(s) on priority %d: \"%s\"", who, text.length(), prio, shorten(text)));
    }

    private void run() {
        section("library");
        say("version: " + zv.jniVersion());
        // With the switch on, reads take their priority from the out-object: from the queue the event names.
        ok(zv.jniSetConfig("(Demo){loopback}(InputRecvPrio){1}"), "jniSetConfig");
        say("configuration set, receive priority chosen by the caller");

        section("two peers start");
        int alice = start("alice");
        int bob = start("bob");
        ok(zv.jniLoginNow(alice, 0), "jniLoginNow(alice)");

        section("alice connects to bob");
        int sa = zv.jniOpen(alice, "bob");
        expect(sa > 0, "jniOpen(alice, bob) returned " + sa);
        expect(event("alice", alice, EV_CONNECT).iSessNow == sa, "alice's connect event names another session");
        int sb = event("bob", bob, EV_CONNECT).iSessNow;
        say("alice: session " + sa + " to bob; bob: session " + sb + " from alice");
        expect(zv.jniConnected(alice, sa) == 1 && zv.jniConnected(bob, sb) == 1, "the session is not connected");

        section("messages on several priorities");
        String[] texts = {"hello bob", "urgent: are you there?", "bulk: " + "0123456789".repeat(300), "bye for now"};
        int[] prios = {4, 0, 6, 2};
        for (int i = 0; i < texts.length; i++) send("alice", alice, sa, texts[i], prios[i]);
        for (int i = 0; i < texts.length; i++) {
            OutEvent e = event("bob", bob, EV_READ);
            expect(e.iSessNow == sb && e.iPrio == prios[i], "bob's read event names session " + e.iSessNow
                    + ", priority " + e.iPrio);
            String got = new String(receive("bob", bob, e), StandardCharsets.US_ASCII);
            expect(got.equals(texts[i]), "bob received other bytes than alice sent on priority " + prios[i]);
        }
        send("bob", bob, sb, "hi alice", 3);
        expect(new String(receive("alice", alice, event("alice", alice, EV_READ)), StandardCharsets.US_ASCII)
                .equals("hi alice"), "alice received other bytes than bob sent");

        section("session info");
        for (int[] side : new int[][] {{alice, sa}, {bob, sb}}) {
            OutInfo info = new OutInfo();
            ok(zv.jniInfo(side[0], side[1], info), "jniInfo");
            say(String.format("%s: peer \"%s\", public %s, private %s, listen \"%s\", type %d", zv.jniSelf(side[0]),
                    info.sPeerID, info.sAddrPub, info.sAddrPriv, info.sListenID, info.iCnntType));
        }

        section("server");
        String question = "what time is it?";
        ok(zv.jniServerRequest(alice, question, 42), "jniServerRequest");
        event("alice", alice, EV_SERVER_REPLY);
        OutServerReply reply = new OutServerReply();
        ok(zv.jniServerReply(alice, reply), "jniServerReply");
        say("alice: reply \"" + reply.sData + "\", parameter " + reply.iParam);
        expect(reply.sData.equals(REPLY_PREFIX + question) && reply.iParam == 42, "unexpected server reply");
        ok(zv.jniServerRequest(alice, NOTIFY_REQUEST + "meeting at noon", 7), "jniServerRequest(notify)");
        event("alice", alice, EV_SERVER_REPLY);
        ok(zv.jniServerReply(alice, reply), "jniServerReply");
        event("bob", bob, EV_SERVER_NOTIFY);
        OutServerNotify note = new OutServerNotify();
        ok(zv.jniServerNotify(bob, note), "jniServerNotify");
        say("bob: notification \"" + note.sData + "\"");
        expect(note.sData.equals("alice: meeting at noon"), "unexpected notification");

        section("LAN scan");
        int carol = start("carol");
        ok(zv.jniLanScanStart(alice), "jniLanScanStart");
        event("alice", alice, EV_LAN_SCAN_DONE);
        OutLanScanResult scan = new OutLanScanResult();
        int found = zv.jniLanScanResult(alice, scan);
        say("alice: " + found + " node(s) found");
        for (OutLanScanResult.Item item : scan.Result) say("  " + item.sID + " at " + item.sAddr);
        expect(found == 2, "the scan found " + found + " nodes, expected bob and carol");
        ok(zv.jniCleanup(carol), "jniCleanup(carol)");

        section("forwarding counters");
        ok(zv.jniPeerFwdCfg(alice, 1, 0, 0, 0, "demo"), "jniPeerFwdCfg");
        OutPeerFwdStatus status = new OutPeerFwdStatus();
        ok(zv.jniPeerFwdStatus(alice, status), "jniPeerFwdStatus");
        say("alice: forwarding status " + status.iStatus + ", " + status.iSessCount + " session(s)");
        int sentByAlice = 0;
        for (String t : texts) sentByAlice += t.length();
        for (int[] side : new int[][] {{alice, sentByAlice, 8}, {bob, 8, sentByAlice}}) {
            OutPeerFwdStatUsed used = new OutPeerFwdStatUsed();
            ok(zv.jniPeerFwdStatUsed(side[0], used), "jniPeerFwdStatUsed");
            OutPeerFwdStatistic stat = new OutPeerFwdStatistic();
            ok(zv.jniPeerFwdStatistic(side[0], stat), "jniPeerFwdStatistic");
            String who = zv.jniSelf(side[0]);
            say(String.format("%s: sent %d bytes (%d/s), received %d bytes (%d/s), %d bytes in all", who,
                    used.iSendByteCount, used.iSendSpeed, used.iRecvByteCount, used.iRecvSpeed, stat.iByteCount));
            expect(used.iSendByteCount == side[1] && used.iRecvByteCount == side[2],
                    who + "'s counters do not match the bytes sent and received");
        }

        section("close and clean up");
        ok(zv.jniClose(alice, sa), "jniClose");
        expect(event("bob", bob, EV_CLOSE).iSessNow == sb, "bob's close event names another session");
        say("bob: session " + sb + " closed by alice; connected = " + zv.jniConnected(bob, sb));
        ok(zv.jniClose(bob, sb), "jniClose(bob)");
        ok(zv.jniCleanup(alice), "jniCleanup(alice)");
        ok(zv.jniCleanup(bob), "jniCleanup(bob)");
        OutEvent none = new OutEvent();
        expect(zv.jniEvent(alice, 0, none) != 0, "alice's instance still answers after its cleanup");
        expect(none.iEventNow == EV_NONE, "an event came from an ended instance");
        say("");
        say("demo finished: every step as expected");
    }

    public static void main(String[] args) {
        try {
            new Demo().run();
        } catch (Failure f) {
            System.out.flush();
            System.err.println("demo FAILED: " + f.getMessage());
            System.exit(1);
        }
    }
}
