package com.example.session;

import static com.zelvane.connect.loopback.LoopbackCodes.EV_CLOSE;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_CONNECT;
import static com.zelvane.connect.loopback.LoopbackCodes.EV_READ;

import com.zelvane.connect.zvJniConnect;
import com.zelvane.connect.zvJniConnect.OutEvent;
import com.zelvane.connect.zvJniConnect.OutRead;
import java.nio.charset.StandardCharsets;

/**
 * A short session through the published artifacts: two peers on the loopback library, one message each way, then
 * the end. The module comes out of the jar; the loopback library is named by {@code -Dzv.connect.library}.
 */
public final class Session {
    private static final int WAIT_MS = 5000;
    private final zvJniConnect zv = new zvJniConnect();

    private static void expect(boolean ok, String what) {
        if (!ok) throw new IllegalStateException(what);
    }

    private int start(String identity) {
        int h = zv.jniInitialize(0, identity, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        expect(h > 0, "jniInitialize(" + identity + ") returned " + h);
        return h;
    }

    private int await(int instance, int event) {
        OutEvent e = new OutEvent();
        expect(zv.jniEvent(instance, WAIT_MS, e) == 0 && e.iEventNow == event,
                "event " + e.iEventNow + " where " + event + " was due");
        return e.iSessNow;
    }

    private void send(int instance, int session, String text) {
        byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
        expect(zv.jniWrite(instance, session, bytes, 2) == bytes.length, "jniWrite did not take " + text);
    }

    private String receive(int instance) {
        int session = await(instance, EV_READ);
        OutRead r = new OutRead();
        r.iPrio = 2;
        int n = zv.jniRead(instance, session, 256, r);
        expect(n > 0, "jniRead returned " + n);
        return new String(r.byBuf, StandardCharsets.UTF_8);
    }

    private void run() {
        System.out.println("library: " + zv.jniVersion());
        expect(zv.jniSetConfig("(InputRecvPrio){1}") == 0, "jniSetConfig refused the configuration");
        int alice = start("alice");
        int bob = start("bob");
        int toBob = zv.jniOpen(alice, "bob");
        expect(toBob > 0 && await(alice, EV_CONNECT) == toBob, "alice could not open a session to bob");
        int toAlice = await(bob, EV_CONNECT);

        send(alice, toBob, "hello bob");
        String atBob = receive(bob);
        send(bob, toAlice, "hello alice");
        String atAlice = receive(alice);
        System.out.println("bob read \"" + atBob + "\", alice read \"" + atAlice + "\"");
        expect(atBob.equals("hello bob") && atAlice.equals("hello alice"), "the messages came back changed");

        expect(zv.jniClose(alice, toBob) == 0 && await(bob, EV_CLOSE) == toAlice, "the close did not reach bob");
        expect(zv.jniCleanup(alice) == 0 && zv.jniCleanup(bob) == 0, "jniCleanup failed");
        System.out.println("session finished");
    }

    public static void main(String[] args) {
        try {
            new Session().run();
        } catch (IllegalStateException e) {
            System.err.println("session FAILED: " + e.getMessage());
            System.exit(1);
        }
    }
}
