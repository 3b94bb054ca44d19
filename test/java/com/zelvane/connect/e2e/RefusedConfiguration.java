package com.zelvane.connect.e2e;

import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.testing.ChildVm;
import com.zelvane.connect.zvJniConnect;
import com.zelvane.connect.zvJniConnect.OutEvent;
import com.zelvane.connect.zvJniConnect.OutRead;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Comparator;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * A configuration text the loopback refuses for its mesh folder, through the module in a VM of its own: the result
 * is -10, the module's log callback prints one line naming the folder and the rule it broke, and nothing of the text
 * applies, the module's receive-priority switch in the same text neither: a read of priority 0 still reads queue 4.
 * A text taken afterwards applies the switch.
 */
class RefusedConfiguration {
    static final int ERR_ARGUMENT = -10;
    static final int EV_CONNECT = 1, EV_READ = 3;
    static final int WAIT_MS = 10_000;  // only keeps a broken library from hanging the run

    private static Path root;

    /** The VM that tries the text: prints each result, one a line, beside the library's own lines. */
    public static final class Trial {
        public static void main(String[] args) {
            zvJniConnect zv = new zvJniConnect();
            System.out.println("config " + zv.jniSetConfig("(InputRecvPrio){1}(LoopbackMesh){" + args[0] + "}"));
            int a = zv.jniInitialize(0, "refused-a", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
            int b = zv.jniInitialize(0, "refused-b", "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
            int s = zv.jniOpen(a, "refused-b");
            OutEvent e = new OutEvent();
            if (zv.jniEvent(b, WAIT_MS, e) != 0 || e.iEventNow != EV_CONNECT) throw new IllegalStateException("open");
            int theirs = e.iSessNow;
            System.out.println("read " + readPrioZero(zv, a, s, b, theirs));
            System.out.println("config " + zv.jniSetConfig("(InputRecvPrio){1}"));
            System.out.println("read " + readPrioZero(zv, a, s, b, theirs));
            zv.jniCleanup(a);
            zv.jniCleanup(b);
        }

        // One byte written on priority 0 and read with iPrio 0: 1 once the switch is on, 0 while reads go to
        // queue 4 (the byte then waits in queue 0 for the next read).
        private static int readPrioZero(zvJniConnect zv, int a, int s, int b, int theirs) {
            if (zv.jniWrite(a, s, new byte[] {'x'}, 0) != 1) throw new IllegalStateException("write");
            OutEvent e = new OutEvent();
            if (zv.jniEvent(b, WAIT_MS, e) != 0 || e.iEventNow != EV_READ || e.iPrio != 0)
                throw new IllegalStateException("no read event on priority 0");
            OutRead r = new OutRead();
            r.iPrio = 0;
            return zv.jniRead(b, theirs, 16, r);
        }
    }

    @BeforeAll
    static void folders() throws IOException {
        root = Files.createTempDirectory("zvrefused-");
        Path open = Files.createDirectory(root.resolve("open"));
        Files.setPosixFilePermissions(open, PosixFilePermissions.fromString("rwxrwxrwx"));
    }

    @AfterAll
    static void removeFolders() throws IOException {
        try (Stream<Path> all = Files.walk(root)) {
            all.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        }
    }

    static Stream<Arguments> refusals() {
        return Stream.of(
                Arguments.of("relative", "relative/mesh", "relative/mesh is not an absolute path"),
                Arguments.of("empty", "", "no folder named"),
                Arguments.of("the shared temporary folder", "/tmp", "others may write to /tmp"),
                Arguments.of("open to everyone", "@open", "others may write to @open"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusals")
    void theFolderIsNamedWithItsRuleAndNothingOfTheTextApplies(String what, String folder, String rule)
            throws Exception {
        folder = folder.replace("@", root.toString() + "/");
        rule = rule.replace("@", root.toString() + "/");
        ChildVm.Result r = ChildVm.run(Map.of(), Trial.class, folder);
        String out = new String(r.output, StandardCharsets.UTF_8);
        assertEquals(0, r.exitCode, out);
        String line = "[zvloopback refused-a] configuration refused, nothing in it applied: (LoopbackMesh){" + folder
                + "}: " + rule + "\n";
        assertTrue(out.contains("config " + ERR_ARGUMENT + "\n"), out);
        assertEquals(1, count(out, line), "one line, from the first instance to start:\n" + out);
        assertEquals(1, count(out, "configuration refused"), out);
        assertFalse(out.contains("in the mesh"), out);
        // Refused whole: the switch in the same text was not set, so priority 0 read as queue 4, empty.
        int refusedRead = out.indexOf("read 0\n");
        int takenConfig = out.indexOf("config 0\n");
        assertTrue(refusedRead >= 0 && takenConfig > refusedRead, out);
        assertTrue(out.indexOf("read 1\n", takenConfig) > takenConfig, "the switch once a text is taken:\n" + out);
    }

    private static int count(String text, String part) {
        int n = 0;
        for (int at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.length())) n++;
        return n;
    }
}
