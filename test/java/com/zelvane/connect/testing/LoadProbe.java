package com.zelvane.connect.testing;

import com.zelvane.connect.NativeModule;
import com.zelvane.connect.zvJniConnect;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * Child-VM program for the loader's tests: loads the class (so the loader runs), then prints the library's version
 * text, the module the class belongs to, and which connection library and module files the process has mapped;
 * or the load's error. With {@code await <folder>} it first reports ready in that folder and waits for a go file,
 * so that several VMs reach the loader together; with {@code ask} it first prints what {@link NativeModule} answers;
 * with {@code hold} it keeps running, the module loaded, until its input ends.
 */
public final class LoadProbe {
    /** The file name of the module on Linux, where these probes run. */
    static final String MODULE_FILE = System.mapLibraryName("zvJniConnect");

    private LoadProbe() {
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 2 && args[0].equals("await")) {
            Path folder = Path.of(args[1]);
            Files.createFile(folder.resolve("ready-" + ProcessHandle.current().pid()));
            Path go = folder.resolve("go");
            for (int i = 0; i < 12000 && !Files.exists(go); i++) Thread.sleep(5);
        }
        if (args.length == 1 && args[0].equals("ask")) {
            System.out.println("AVAILABLE=" + NativeModule.isAvailable());
            Throwable cause = NativeModule.unavailabilityCause();
            System.out.println("CAUSE=" + (cause == null ? "none" : cause.getMessage()));
        }
        String version;
        try {
            version = new zvJniConnect().jniVersion();
        } catch (UnsatisfiedLinkError e) {
            System.out.println("FAILED=" + e.getMessage());
            if (e.getCause() != null) System.out.println("CAUSED_BY=" + e.getCause().getMessage());
            System.exit(3);
            return;
        }
        System.out.println("VERSION=" + version);
        System.out.println("MODULE=" + zvJniConnect.class.getModule().getName());
        // Windows lists no mapped files for a process to read.
        Path maps = Path.of("/proc/self/maps");
        Set<String> mapped = new LinkedHashSet<>();
        for (String line : Files.isReadable(maps) ? Files.readAllLines(maps) : List.<String>of()) {
            int slash = line.indexOf('/');
            if (slash < 0) continue;
            String file = line.substring(slash);
            // By the file's name alone: the folders above it may carry the project's name too (a clone named
            // zvJniConnect, with a JVM inside its build folder), and then every file of that VM would count.
            String name = file.substring(file.lastIndexOf('/') + 1);
            if (name.contains("zvDllConnect") || name.contains("zvloopback") || name.contains("zvJniConnect")
                    || name.contains("zvTrace")) {
                mapped.add(file);
            }
        }
        for (String file : mapped) System.out.println("MAPPED=" + file);
        if (args.length == 1 && args[0].equals("hold")) {
            System.out.println("HOLDING");
            System.out.flush();
            while (System.in.read() >= 0) {
                // the module stays loaded until the test closes this VM's input
            }
        }
    }
}
