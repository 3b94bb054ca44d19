package com.zelvane.connect.testing;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * Child-VM program, run as another account: keeps swapping the link {@code args[0]} between {@code args[1]} and
 * {@code args[2]}, each swap one rename (or, with {@code args[4]} "remove", a removal and a new link, so that the
 * name is gone now and then), until its input ends or {@code args[3]} seconds have passed; says SWAPPING once the
 * link is there, and at the end SWAPS=n and ENDED=input or ENDED=time, why it stopped.
 */
public final class LinkSwapper {
    private static volatile boolean stop;

    private LinkSwapper() {
    }

    public static void main(String[] args) throws Exception {
        Path link = Path.of(args[0]);
        Path[] targets = {Path.of(args[1]), Path.of(args[2])};
        long end = System.nanoTime() + Long.parseLong(args[3]) * 1_000_000_000L;
        Path next = link.resolveSibling("." + link.getFileName() + ".swap");
        Thread watcher = new Thread(() -> {
            try {
                while (System.in.read() >= 0) {
                    // until the test closes this VM's input
                }
            } catch (Exception e) {
                // ends the same way
            }
            stop = true;
        });
        watcher.setDaemon(true);
        watcher.start();
        boolean remove = args.length > 4 && args[4].equals("remove");
        long swaps = 0;
        do {
            if (remove) {
                try {
                    Files.deleteIfExists(link);
                    Files.createSymbolicLink(link, targets[(int) (swaps % 2)]);
                } catch (java.io.IOException e) {
                    // The user's VM made its own folder in the gap, which this account may not remove: tried on.
                }
            } else {
                Files.deleteIfExists(next);
                Files.createSymbolicLink(next, targets[(int) (swaps % 2)]);
                Files.move(next, link, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            }
            if (swaps++ == 0) {
                System.out.println("SWAPPING");
                System.out.flush();
            }
        } while (!stop && System.nanoTime() - end < 0);
        System.out.println("SWAPS=" + swaps + " ENDED=" + (stop ? "input" : "time"));
    }
}
