package com.zelvane.connect;

import com.zelvane.connect.testing.LoadProbe;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;

/**
 * Child-VM program: at the seam before the first cached module is loaded, mounts the module's folder over itself
 * noexec (which takes root), so that the system refuses to map it after every check of the loader passed; then goes
 * on as {@link LoadProbe}. Prints the folder it mounted, for the test to unmount.
 */
public final class MapFailProbe {
    private MapFailProbe() {
    }

    public static void main(String[] args) throws Exception {
        AtomicBoolean first = new AtomicBoolean(true);
        NativeLoader.beforeLoad = module -> {
            if (!first.getAndSet(false)) return;
            String folder = module.getParent().toString();
            boolean mounted = run("mount", "--bind", folder, folder)
                    && run("mount", "-o", "remount,bind,noexec", folder);
            System.out.println((mounted ? "NOEXEC-AT-THE-SEAM=" : "MOUNT-FAILED=") + folder);
        };
        LoadProbe.main(new String[0]);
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
