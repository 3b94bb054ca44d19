package com.zelvane.connect.testing;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * Child-VM program, run with the load-moment agent naming it: as the first module file is about to be loaded (the
 * moment between the loader's last check and the load), swaps the link {@code args[0]} over to {@code args[1]}
 * (another account's tree); otherwise goes on as {@link LoadProbe}. A loader that went back through the link after
 * its checks would load what the swap put there.
 */
public final class SeamProbe {
    private static volatile Path link;
    private static volatile Path elsewhere;
    private static boolean swapped;

    private SeamProbe() {
    }

    public static void main(String[] args) throws Exception {
        link = Path.of(args[0]);
        elsewhere = Path.of(args[1]);
        LoadProbe.main(new String[0]);
    }

    /** Called by the agent as {@code System.load} is entered, with the file about to be loaded. */
    public static synchronized void atLoad(String file) throws Exception {
        if (swapped || link == null || !Path.of(file).getFileName().toString().equals(LoadProbe.MODULE_FILE)) return;
        swapped = true;
        Path next = link.resolveSibling(link.getFileName() + ".next");
        Files.deleteIfExists(next);
        Files.createSymbolicLink(next, elsewhere);
        Files.move(next, link, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
        System.out.println("SWAPPED before loading " + file);
    }
}
