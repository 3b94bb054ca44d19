package com.zelvane.connect.testing;

import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/**
 * Child-VM program: holds the lock of the file it is given (a shared one with {@code shared} after it, as a VM that
 * uses a cache folder holds), says LOCKED, and keeps it until its input ends.
 */
public final class HoldLock {
    private HoldLock() {
    }

    public static void main(String[] args) throws Exception {
        boolean shared = args.length > 1 && args[1].equals("shared");
        try (FileChannel c = FileChannel.open(Path.of(args[0]), StandardOpenOption.CREATE, StandardOpenOption.WRITE,
                StandardOpenOption.READ)) {
            c.lock(0, Long.MAX_VALUE, shared);
            System.out.println("LOCKED");
            System.out.flush();
            while (System.in.read() >= 0) {
                // held until the test closes this VM's input
            }
        }
    }
}
