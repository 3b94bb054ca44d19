package com.zelvane.connect.loopback.junit;

import com.zelvane.connect.loopback.LoopbackCodes;
import com.zelvane.connect.zvJniConnect;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.io.UncheckedIOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.ArrayList;
import java.util.Collection;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * What the tests of one VM share: a folder of their own, the loopback's log file in it and, on Linux, the mesh folder
 * the VM and its peers join, with the configuration that names both. The configuration is the process's and a
 * process joins one mesh for its life, so there is one of these per VM, set up by the first test that needs it and
 * removed when the VM exits.
 */
final class LoopbackRun {
    /** The system property through which a peer VM gets its configuration text. */
    static final String PEER_CONFIGURATION = "zv.loopback.junit.configuration";
    /** The module's switch that makes jniRead and jniPeek read the queue the out-object names. */
    static final String RECEIVE_BY_PRIORITY = "(InputRecvPrio){1}";
    static final String LOG_LINE_START = "[zvloopback ";

    static final String FOLDER_PREFIX = "zvloopback-junit-";

    private static LoopbackRun current;

    final Path folder;
    /** Null where the loopback has no mesh (it is Linux only). */
    final Path mesh;
    final Path log;
    final String configuration;
    final String peerConfiguration;
    final long pid;

    private LoopbackRun(Path folder, Path mesh, Path log) {
        this.folder = folder;
        this.mesh = mesh;
        this.log = log;
        String meshPart = mesh == null ? "" : LoopbackCodes.MESH_KEY + "{" + mesh + "}";
        this.configuration = RECEIVE_BY_PRIORITY + LoopbackCodes.LOG_KEY + "{" + log + "}" + meshPart;
        // A peer's lines go to its standard output, which its test reads.
        this.peerConfiguration = RECEIVE_BY_PRIORITY + meshPart;
        this.pid = currentPid();
    }

    /**
     * This VM's run, set up on the first call, and its configuration set again on every call: a test of the VM
     * that set one of its own (a test without the kit) has replaced it.
     */
    static synchronized LoopbackRun get(zvJniConnect zv) {
        LoopbackRun run = current != null ? current : create();
        int r = zv.jniSetConfig(run.configuration);
        if (r != LoopbackCodes.OK) {
            if (current == null) remove(run.folder);
            throw new IllegalStateException("the loopback refused the configuration " + run.configuration + " ("
                    + r + "): its folders must be ones only this account may change, in a java.io.tmpdir that"
                    + " passes the same rule");
        }
        current = run;
        return run;
    }

    private static LoopbackRun create() {
        try {
            Path tmp = Paths.get(System.getProperty("java.io.tmpdir")).toAbsolutePath();
            boolean posix = FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
            String prefix = FOLDER_PREFIX + currentPid() + "-";
            Path folder = posix
                    ? Files.createTempDirectory(tmp, prefix,
                            PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")))
                    : Files.createTempDirectory(tmp, prefix);
            // The loopback makes the mesh folder itself, owner-only, inside this one.
            Path mesh = System.getProperty("os.name", "").startsWith("Linux") ? folder.resolve("mesh") : null;
            LoopbackRun run = new LoopbackRun(folder, mesh, folder.resolve("loopback.log"));
            Runtime.getRuntime().addShutdownHook(new Thread(() -> remove(folder), "zvloopback-junit cleanup"));
            sweep(tmp, Files.getOwner(folder));
            return run;
        } catch (IOException e) {
            throw new IllegalStateException("no folder for the loopback's tests in java.io.tmpdir: " + e, e);
        }
    }

    /** The log file's current length: where the lines of a test that starts now begin. */
    long logEnd() {
        try {
            return Files.size(log);
        } catch (IOException e) {
            return 0;  // nothing written yet
        }
    }

    /** The log lines written since {@code from} by an instance of one of {@code identities}, in their order. */
    List<String> logLines(long from, Collection<String> identities) {
        List<String> lines = new ArrayList<>();
        byte[] bytes;
        try (RandomAccessFile in = new RandomAccessFile(log.toFile(), "r")) {
            long length = in.length();
            if (length <= from) return lines;
            bytes = new byte[(int) Math.min(Integer.MAX_VALUE - 8, length - from)];
            in.seek(from);
            in.readFully(bytes);
        } catch (IOException e) {
            return lines;  // no line written yet
        }
        for (String line : new String(bytes, StandardCharsets.UTF_8).split("\n")) {
            if (identities.stream().anyMatch(id -> line.startsWith(LOG_LINE_START + id + "] "))) lines.add(line);
        }
        return lines;
    }

    private static void remove(Path folder) {
        // Deepest first, so that each folder is empty when its turn comes; links are removed, never followed.
        try (Stream<Path> all = Files.walk(folder)) {
            all.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException | UncheckedIOException ignored) {
            // what is left lies in the temporary folder, owner-only
        }
    }

    /**
     * Removes the folders that VMs killed before their exit left in {@code tmp}: only folders of {@code owner}'s,
     * named with the process id of a process that no longer runs. Linux only, where {@code /proc} tells.
     */
    static void sweep(Path tmp, UserPrincipal owner) {
        if (!Files.isDirectory(Paths.get("/proc/self"))) return;
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(tmp, FOLDER_PREFIX + "*")) {
            for (Path entry : entries) {
                String rest = entry.getFileName().toString().substring(FOLDER_PREFIX.length());
                int dash = rest.indexOf('-');
                if (dash <= 0 || !rest.substring(0, dash).matches("[0-9]{1,19}")) continue;
                if (Files.exists(Paths.get("/proc", rest.substring(0, dash)))) continue;
                if (!Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS)) continue;
                if (!owner.equals(Files.getOwner(entry, LinkOption.NOFOLLOW_LINKS))) continue;
                remove(entry);
            }
        } catch (IOException | RuntimeException ignored) {
            // a folder left is only litter
        }
    }

    /** This VM's process id ({@code pid@host} is the form every VM of Java 8 and later gives). */
    static long currentPid() {
        String name = ManagementFactory.getRuntimeMXBean().getName();
        int at = name.indexOf('@');
        try {
            return Long.parseLong(at > 0 ? name.substring(0, at) : name);
        } catch (NumberFormatException e) {
            return Math.abs((long) name.hashCode());
        }
    }
}
