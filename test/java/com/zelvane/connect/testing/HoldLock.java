package com.zelvane.connect.testing;

import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

/** Child-VM program: holds the lock of the file it is given, says LOCKED, and keeps it until its input ends. */
public final class HoldLock {
    private HoldLock() {
    }

    public static void main(String[] args) throws Exception {
        try (FileChannel c = FileChannel.open(Path.of(args[0]), StandardOpenOption.CREATE, StandardOpenOption.WRITE)) {
            c.lock();
            System.out.println("LOCKED");
            System.out.flush();
            while (System.in.read() >= 0) {
                // held until the test closes this VM's input
            }
        }
    }
}
