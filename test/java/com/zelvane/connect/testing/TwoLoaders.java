package com.zelvane.connect.testing;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.lang.ref.WeakReference;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CyclicBarrier;

/**
 * Child-VM program: loads the class from the jar it is given in several class loaders at once ({@code args[1]}, two
 * when not given), as web applications in one container do, each making calls; then, once all are dropped, in one
 * more. Prints each loader's version text, or its failure.
 */
public final class TwoLoaders {
    private TwoLoaders() {
    }

    public static void main(String[] args) throws Exception {
        URL[] jar = {Path.of(args[0]).toUri().toURL()};
        int atOnce = args.length > 1 ? Integer.parseInt(args[1]) : 2;
        CyclicBarrier together = new CyclicBarrier(atOnce);
        List<WeakReference<ClassLoader>> dropped = new ArrayList<>();
        List<Thread> threads = new ArrayList<>();
        for (int i = 1; i <= atOnce; i++) {
            int n = i;
            URLClassLoader loader = new URLClassLoader(jar, ClassLoader.getPlatformClassLoader());
            dropped.add(new WeakReference<>(loader));
            Thread t = new Thread(() -> {
                try {
                    together.await();
                    say("LOADER" + n + " " + calls(loader));
                } catch (Throwable e) {
                    say("LOADER" + n + " FAILED=" + e);
                }
            });
            threads.add(t);
            t.start();
        }
        for (Thread t : threads) t.join();
        threads.clear();
        for (int i = 0; i < 100 && dropped.stream().anyMatch(r -> r.get() != null); i++) {
            System.gc();
            Thread.sleep(20);
        }
        say("DROPPED=" + dropped.stream().allMatch(r -> r.get() == null));
        try (URLClassLoader third = new URLClassLoader(jar, ClassLoader.getPlatformClassLoader())) {
            say("LOADER" + (atOnce + 1) + " " + calls(third));
        } catch (Throwable e) {
            say("LOADER" + (atOnce + 1) + " FAILED=" + e);
        }
    }

    /**
     * Writes {@code line} on a line of its own in one write, which no other writer's output can land inside:
     * System.out writes a line and its end in two, and the module's log callback writes to the same descriptor.
     */
    private static void say(String line) {
        byte[] bytes = ("\n" + line + "\n").getBytes(StandardCharsets.UTF_8);
        synchronized (STDOUT) {
            try {
                STDOUT.write(bytes);
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
        }
    }

    private static final FileOutputStream STDOUT = new FileOutputStream(FileDescriptor.out);

    /** The version text, the same on every one of many calls through the class of {@code loader}. */
    private static String calls(ClassLoader loader) throws Exception {
        Class<?> c = Class.forName("com.zelvane.connect.zvJniConnect", true, loader);
        Object zv = c.getConstructor().newInstance();
        Method version = c.getMethod("jniVersion");
        Object first = version.invoke(zv);
        for (int i = 0; i < 2000; i++) {
            if (!first.equals(version.invoke(zv))) return "FAILED=the version text changed";
        }
        return "VERSION=" + first;
    }
}
