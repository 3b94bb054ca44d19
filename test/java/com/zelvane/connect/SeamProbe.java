package com.zelvane.connect;

import com.zelvane.connect.testing.LoadProbe;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * Child-VM program: at the seam between the loader's last check of a cached module and its load, swaps the link
 * {@code args[0]} over to {@code args[1]} (another account's tree), then goes on as {@link LoadProbe}. A loader that
 * went back through the link after its checks would load what the swap put there.
 */
public final class SeamProbe {
    private SeamProbe() {
    }

    public static void main(String[] args) throws Exception {
        Path link = Path.of(args[0]);
        Path elsewhere = Path.of(args[1]);
        NativeLoader.beforeLoad = module -> {
            try {
                Path next = link.resolveSibling(link.getFileName() + ".next");
                Files.deleteIfExists(next);
                Files.createSymbolicLink(next, elsewhere);
                Files.move(next, link, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
                System.out.println("SWAPPED before loading " + module);
            } catch (Exception e) {
                throw new IllegalStateException(e);
            }
        };
        LoadProbe.main(new String[0]);
    }
}
