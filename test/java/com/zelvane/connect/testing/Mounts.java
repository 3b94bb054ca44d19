package com.zelvane.connect.testing;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The tmpfs mounts of the loader's tests (noexec, read-only, full), which take root. A program that used a mount
 * has ended when it is changed or unmounted, but on a busy machine the kernel may take a moment to let go of its
 * files ("target is busy", "mount point is busy"): each change is tried again for a while.
 */
public final class Mounts {
    private static final int ATTEMPTS = 120;
    private static final long PAUSE_MILLIS = 250;

    private Mounts() {
    }

    /** Mounts a tmpfs with {@code options} at {@code folder}; false where this VM may not (not root). */
    public static boolean tmpfs(Path folder, String options) throws Exception {
        return run(List.of("mount", "-t", "tmpfs", "-o", options, "tmpfs", folder.toString())) == null;
    }

    /** Mounts {@code folder} again with {@code options} (such as {@code ro}). */
    public static void remount(Path folder, String options) throws Exception {
        String why = null;
        for (int attempt = 0; attempt < ATTEMPTS; attempt++) {
            why = run(List.of("mount", "-o", "remount," + options, folder.toString()));
            if (why == null) return;
            Thread.sleep(PAUSE_MILLIS);
        }
        throw new AssertionError("remount," + options + " " + folder + ": " + why);
    }

    /** Unmounts {@code folder}: tried again for a while, then detached lazily so that the folder can go. */
    public static void unmount(Path folder) throws Exception {
        for (int attempt = 0; attempt < ATTEMPTS / 3; attempt++) {
            if (run(List.of("umount", folder.toString())) == null) return;
            Thread.sleep(PAUSE_MILLIS);
        }
        String why = run(List.of("umount", "-l", folder.toString()));
        if (why != null) throw new AssertionError("the mount at " + folder + " could not go: " + why);
    }

    /** Runs {@code cmd}: null when it succeeded, else what it said. */
    private static String run(List<String> cmd) throws Exception {
        Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        boolean ended = p.waitFor(60, TimeUnit.SECONDS);
        if (!ended) p.destroyForcibly();
        return ended && p.exitValue() == 0 ? null : String.join(" ", cmd) + ": " + out.trim();
    }
}
