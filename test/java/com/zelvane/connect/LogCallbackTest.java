package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.ChildVm;
import com.zelvane.connect.testing.LogProbe;
import com.zelvane.connect.testing.VmComplaints;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;

/**
 * What only the process around the VM can see: the log text on standard output. (The loader's failures, which only
 * a child VM shows too, are in {@link LoaderOnLinux}.)
 */
class LogCallbackTest {
    /** How a newline of the text reaches standard output: Windows' C runtime writes it in text mode, as CR LF. */
    private static final String NEWLINE = System.getProperty("os.name").startsWith("Windows") ? "\r\n" : "\n";

    @Test
    void logTextFromManyLibraryThreadsReachesStandardOutputUnchanged() throws Exception {
        int threads = 8, lines = 200;
        ChildVm.Result r = ChildVm.run(Map.of(), LogProbe.class, "" + threads, "" + lines);
        String out = r.text();
        assertEquals(0, r.exitCode, out);
        VmComplaints.assertNone(out);

        // Every line whole and exactly once: concurrent writers never interleave inside a line.
        long expectedBytes = 0;
        for (int t = 0; t < threads; t++) {
            for (int l = 0; l < lines; l++) {
                String line = "line-" + t + ":" + l;
                expectedBytes += line.length() + 1;
                assertEquals(1, count(out, "(?m)^" + Pattern.quote(line + NEWLINE)), line);
            }
        }
        // No prefix, no newline added, the text not taken as a format, bytes passed as they are.
        assertTrue(out.contains("100%s %d%n done|next\u00ff" + NEWLINE), out);

        Matcher m = Pattern.compile("SUM=(-?\\d+) PLAIN=(-?\\d+) NEXT=(-?\\d+)").matcher(out);
        assertTrue(m.find(), out);
        assertEquals(expectedBytes, Long.parseLong(m.group(1)), "the callback returns the characters written");
        assertEquals(15, Integer.parseInt(m.group(2)));
        assertEquals(7, Integer.parseInt(m.group(3)));
    }

    private static int count(String text, String regex) {
        Matcher m = Pattern.compile(regex).matcher(text);
        int n = 0;
        while (m.find()) n++;
        return n;
    }
}
