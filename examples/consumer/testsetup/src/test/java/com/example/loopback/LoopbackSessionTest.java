package com.example.loopback;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.zelvane.connect.zvJniConnect;
import com.zelvane.connect.loopback.LoopbackCodes;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;

/**
 * An application's first test on the loopback, as a new project writes it: two peers, a session, a small message
 * and a large one read in parts, with the loopback's log lines on standard error.
 */
class LoopbackSessionTest {
    private final zvJniConnect zv = new zvJniConnect();

    @Test
    void aSessionCarriesMessagesBothSmallAndReadInParts() {
        assertEquals(0, zv.jniSetConfig("(InputRecvPrio){1}" + LoopbackCodes.LOG_KEY + "{" + LoopbackCodes.LOG_STDERR + "}"));
        int alice = zv.jniInitialize(0, "alice", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        int bob = zv.jniInitialize(0, "bob", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        assertTrue(alice > 0 && bob > 0, "instances " + alice + ", " + bob);
        try {
            int session = zv.jniOpen(alice, "bob");
            zvJniConnect.OutEvent event = new zvJniConnect.OutEvent();
            assertEquals(0, zv.jniEvent(bob, 10000, event));
            assertEquals(LoopbackCodes.EV_CONNECT, event.iEventNow);

            byte[] small = "hello".getBytes(StandardCharsets.UTF_8);
            byte[] large = new byte[3000];
            for (int i = 0; i < large.length; i++) large[i] = (byte) i;
            assertEquals(small.length, zv.jniWrite(alice, session, small, 0));
            assertEquals(large.length, zv.jniWrite(alice, session, large, 6));

            assertArrayEquals(small, readMessage(bob, 1024));
            assertArrayEquals(large, readMessage(bob, 1024));
            assertEquals(0, zv.jniEvent(bob, 0, event));
            assertEquals(LoopbackCodes.EV_NONE, event.iEventNow, "a message read in parts raises one event");
        } finally {
            zv.jniCleanup(alice);
            zv.jniCleanup(bob);
        }
    }

    /** One read event, then reads of at most {@code size} bytes until the message is all taken. */
    private byte[] readMessage(int instance, int size) {
        zvJniConnect.OutEvent event = new zvJniConnect.OutEvent();
        assertEquals(0, zv.jniEvent(instance, 10000, event));
        assertEquals(LoopbackCodes.EV_READ, event.iEventNow);
        ByteArrayOutputStream message = new ByteArrayOutputStream();
        zvJniConnect.OutRead read = new zvJniConnect.OutRead();
        read.iPrio = event.iPrio;
        do {
            int n = zv.jniRead(instance, event.iSessNow, size, read);
            assertTrue(n > 0, "jniRead returned " + n);
            message.write(read.byBuf, 0, n);
        } while (zv.jniPeek(instance, event.iSessNow, read) > 0);
        return message.toByteArray();
    }
}
