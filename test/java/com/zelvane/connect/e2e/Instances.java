package com.zelvane.connect.e2e;

import static com.zelvane.connect.loopback.LoopbackCodes.EV_NONE;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.zvJniConnect;
import com.zelvane.connect.zvJniConnect.OutEvent;
import java.util.ArrayList;
import java.util.List;

/** The loopback instances a test started, so that each is ended after it, and the waits on their events. */
final class Instances {
    static final int WAIT_MS = 10_000;  // only keeps a broken library from hanging the run

    private final zvJniConnect zv = new zvJniConnect();
    private final List<Integer> live = new ArrayList<>();

    /** Starts an instance with that identity; its handle. */
    int start(String id) {
        int h = zv.jniInitialize(0, id, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        assertTrue(h > 0, "jniInitialize(" + id + ") = " + h);
        synchronized (live) {
            live.add(h);
        }
        return h;
    }

    /** Ends an instance before the test does. */
    void end(int h) {
        assertEquals(0, zv.jniCleanup(h));
        synchronized (live) {
            live.remove(Integer.valueOf(h));
        }
    }

    /** Ends every instance still live. */
    void endAll() {
        synchronized (live) {
            for (int h : live) zv.jniCleanup(h);
            live.clear();
        }
    }

    /** Waits for the next event of that code on the instance, passing over the others. */
    OutEvent await(int instance, int code) {
        while (true) {
            OutEvent e = new OutEvent();
            assertEquals(0, zv.jniEvent(instance, WAIT_MS, e));
            assertNotEquals(EV_NONE, e.iEventNow, "event " + code + " did not come");
            if (e.iEventNow == code) return e;
        }
    }
}
