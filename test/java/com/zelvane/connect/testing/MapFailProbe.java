package com.zelvane.connect.testing;

import java.nio.file.Path;
import java.util.concurrent.TimeUnit;

/**
 * Child-VM program, run with the load-moment agent naming it: as the first module file is about to be loaded, after
 * every check of the loader passed, mounts that file's folder over itself noexec (which takes root), so that the
 * system refuses to map it; otherwise goes on as {@link LoadProbe}. Prints the folder it mounted, for the test to
 * unmount.
 */
public final class MapFailProbe {
    private static boolean mounted;

    private MapFailProbe() {
    }

    public static void main(String[] args) throws Exception {
        LoadProbe.main(new String[0]);
    }

    /** Called by the agent as {@code System.load} is entered, with the file about to be loaded. */
    public static synchronized void atLoad(String file) {
        Path path = Path.of(file);
        if (mounted || !path.getFileName().toString().equals(LoadProbe.MODULE_FILE)) return;
        mounted = true;
        String folder = path.getParent().toString();
        boolean done = run("mount", "--bind", folder, folder) && run("mount", "-o", "remount,bind,noexec", folder);
        System.out.println((done ? "NOEXEC-AT-THE-SEAM=" : "MOUNT-FAILED=") + folder);
    }

    private static boolean run(String... cmd) {
        try {
            Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
            p.getInputStream().readAllBytes();
            return p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0;
        } catch (Exception e) {
            return false;
        }
    }
}
