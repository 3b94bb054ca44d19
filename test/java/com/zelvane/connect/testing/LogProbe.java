package com.zelvane.connect.testing;

import com.zelvane.connect.zvJniConnect;
import java.nio.charset.StandardCharsets;

/**
 * Child-VM program for the log callback tests: registers the bridge's callback with the scripted library, then has the
 * scripted library call it from native threads and with chosen texts. What reaches standard output is the test's
 * evidence.
 */
public final class LogProbe {
    private LogProbe() {
    }

    public static void main(String[] args) {
        int threads = Integer.parseInt(args[0]);
        int lines = Integer.parseInt(args[1]);
        StandIn.reset();
        if (new zvJniConnect().jniInitialize(0, "a", "b", "c", null, "e", 0, 0, 0, 0, 0, 0, 0, 0) != 0) {
            System.exit(2);
        }
        long sum = StandIn.logFromThreads(threads, lines, "line-");
        // Texts with format directives and no newline, then a byte that is not valid UTF-8.
        int plain = StandIn.log("100%s %d%n done".getBytes(StandardCharsets.US_ASCII));
        int next = StandIn.log(new byte[] {'|', 'n', 'e', 'x', 't', (byte) 0xFF, '\n'});
        StandIn.flushStdout();
        System.out.println("SUM=" + sum + " PLAIN=" + plain + " NEXT=" + next);
    }
}
