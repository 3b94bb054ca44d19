package com.zelvane.connect;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

/**
 * What is wrong with a file the loader is about to load or has failed to load, as one {@link UnsatisfiedLinkError}
 * in the user's terms: before the load, a file of another format or architecture, a file that is not the module, a
 * connection library that is not {@code zvDllConnect}; after it, a library lacking an operation or not found, a
 * cache on a file system that forbids running code, the module bound to another library than the one named, or the
 * system's own reason. It reads the files (their headers, symbol tables, the process's maps and mounts) and loads
 * nothing.
 */
final class LoadDiagnosis {
    /** The name every native method of the module starts with; a file without it is not the module. */
    private static final byte[] METHOD_PREFIX =
            "Java_com_zelvane_connect_zvJniConnect_".getBytes(StandardCharsets.US_ASCII);
    /** The name every operation of the connection library starts with. */
    private static final String OPERATION_PREFIX = "zvc";

    private LoadDiagnosis() {
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Before the load
    // ---------------------------------------------------------------------------------------------------------------

    /** What {@code file}'s header says it was built for, or what else it is. */
    static String builtFor(Platform platform, Path file) {
        try {
            String b = LibraryHeader.builtFor(platform.windows, LibraryHeader.head(file, LibraryHeader.SIZE));
            return b != null ? b : LoaderMessages.noLibraryOfThisPlatform();
        } catch (IOException e) {
            return LoaderMessages.unreadableFile();
        }
    }

    /**
     * Refuses a file that is no library of this platform's format, or one built for another architecture, before
     * the system is asked to load it: the system's own words contradict themselves for the one, and the VM prints
     * a warning of its own for the other.
     */
    static void refuseOtherFormat(Platform platform, Path file, String role) {
        if (platform == null) return;
        byte[] header;
        try {
            header = LibraryHeader.head(file, LibraryHeader.SIZE);
        } catch (IOException e) {
            return;
        }
        String builtFor = LibraryHeader.builtFor(platform.windows, header);
        if (builtFor == null) {
            if (LibraryHeader.builtFor(!platform.windows, header) != null) {
                throw LoaderMessages.otherSystemsLibrary(role, file, !platform.windows);
            }
            throw LoaderMessages.notALibrary(role, file, platform.windows);
        }
        if (!builtFor.equals(platform.arch)) {
            throw LoaderMessages.builtForOtherArch(role, file, builtFor, platform.arch);
        }
    }

    /**
     * Refuses to load the module against a connection library that lacks most of the operations the module uses:
     * that file is some other library under the name, not another version of this one.
     */
    static void refuseNotTheLibrary(Platform platform, Path module, String libraryPath) {
        if (platform == null || platform.windows || libraryPath == null) return;
        List<String> operations = operations(module);
        List<String> lacking = lacking(operations, libraryPath);
        if (lacking.size() * 2 <= operations.size()) return;
        throw LoaderMessages.notTheLibrary(libraryPath, lacking.size(), operations.size(), module.getFileName());
    }

    /** Refuses a library file that has none of the module's native methods, before it is loaded as the module. */
    static void refuseNotTheModule(Platform platform, Path file, String how) {
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(file);
        } catch (IOException e) {
            return;
        }
        refuseOtherFormat(platform, file, LoaderMessages.MODULE);
        outer:
        for (int i = 0; i + METHOD_PREFIX.length <= bytes.length; i++) {
            for (int j = 0; j < METHOD_PREFIX.length; j++) {
                if (bytes[i + j] != METHOD_PREFIX[j]) continue outer;
            }
            return;
        }
        throw LoaderMessages.notTheModule(file, how);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // After the load
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * Fails when the module, loaded after the connection library the user named, bound to another file of the name
     * it asks for: a library without that SONAME loses to one the system's search finds first, and the user would
     * otherwise talk to a library they did not choose.
     */
    static void refuseOtherLibraryBound(Platform platform, Path module, String libraryPath) {
        String other = otherLibraryMapped(platform, libraryPath, Paths.get("/proc/self/maps"));
        if (other == null) return;
        throw LoaderMessages.otherLibraryBound(module, other, libraryPath, platform.libraryFile());
    }

    /**
     * A file mapped into this process, as {@code maps} lists them, that has the name the module asks for and is not
     * the named library; null when there is none or the list cannot be read (Windows has none).
     */
    static String otherLibraryMapped(Platform platform, String libraryPath, Path maps) {
        if (platform.windows || !Files.isReadable(maps)) return null;
        try {
            Path library = Paths.get(libraryPath);
            for (String line : Files.readAllLines(maps, StandardCharsets.UTF_8)) {
                int slash = line.indexOf('/');
                if (slash < 0) continue;
                Path file = Paths.get(line.substring(slash));
                if (file.getFileName().toString().equals(platform.libraryFile()) && Files.exists(file)
                        && !Files.isSameFile(file, library)) {
                    return file.toString();
                }
            }
            return null;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    /**
     * The failure of loading {@code file} (the module, or else the connection library) in words: for the module, a
     * connection library lacking an operation or not found; a cache on a file system that forbids running code; or
     * the system's own reason.
     */
    static UnsatisfiedLinkError explain(Platform platform, Path file, boolean module, String libraryPath,
            Path cacheFolder, UnsatisfiedLinkError cause) {
        String reason = systemReason(file.toString(), String.valueOf(cause.getMessage()));
        String needed = platform != null ? platform.libraryFile() : System.mapLibraryName(Platform.CONNECTION_LIBRARY);
        int undefined = reason.indexOf("undefined symbol: ");
        // The system's words are in the message: the VM's error as its cause would say them again.
        if (module && undefined >= 0) {
            String symbol = reason.substring(undefined + "undefined symbol: ".length()).split("[\\s,;()]", 2)[0];
            String library = libraryPath != null ? libraryPath : LoaderMessages.libraryBound(needed);
            List<String> lacking = lacking(operations(file), libraryPath);
            if (lacking.isEmpty()) lacking.add(symbol);
            return LoaderMessages.libraryLacksOperations(library, lacking, file.getFileName(), reason);
        }
        if (module && reason.contains("procedure could not be found")) {
            return LoaderMessages.libraryLacksAnImport(libraryPath != null ? libraryPath : needed, file.getFileName(),
                    reason);
        }
        if (module && (reason.contains(needed) || reason.contains("dependent libraries"))) {
            String searched = platform != null && platform.windows ? LoaderMessages.windowsSearch()
                    : LoaderMessages.linuxSearch(file, System.getenv("LD_LIBRARY_PATH"));
            return LoaderMessages.libraryOfModuleNotFound(file, needed, searched, reason);
        }
        if (cacheFolder != null && (noexec(cacheFolder) || reason.contains("failed to map segment"))) {
            return LoaderMessages.cacheNoexec(cacheFolder, reason);
        }
        return LoaderMessages.cannotLoad(module ? LoaderMessages.MODULE : LoaderMessages.LIBRARY, file, reason);
    }

    /** The operations of the connection library that {@code module} uses, as its symbol table lists them. */
    static List<String> operations(Path module) {
        ElfFile elf = ElfFile.read(module);
        List<String> ops = new ArrayList<>();
        if (elf == null) return ops;
        for (String s : elf.undefined) {
            if (s.startsWith(OPERATION_PREFIX)) ops.add(s);
        }
        return ops;
    }

    /** Those of {@code operations} that the library at {@code libraryPath} does not define; none when unknown. */
    static List<String> lacking(List<String> operations, String libraryPath) {
        List<String> lacking = new ArrayList<>();
        ElfFile elf = libraryPath != null ? ElfFile.read(Paths.get(libraryPath)) : null;
        if (elf == null) return lacking;
        for (String op : operations) {
            if (!elf.defined.contains(op)) lacking.add(op);
        }
        return lacking;
    }

    /** The VM's message without the file's name, which it repeats in front of the system's own words. */
    static String systemReason(String file, String message) {
        String m = message;
        String head = file + ": ";
        while (m.startsWith(head)) m = m.substring(head.length());
        return m.isEmpty() ? message : m;
    }

    /** Whether {@code folder} sits on a mount that forbids running code, as the kernel lists its mounts. */
    static boolean noexec(Path folder) {
        Path mounts = Paths.get("/proc/self/mounts");
        if (!Files.isReadable(mounts)) return false;
        try {
            String real = folder.toRealPath().toString();
            String best = "";
            boolean bestNoexec = false;
            for (String line : Files.readAllLines(mounts, StandardCharsets.UTF_8)) {
                String[] f = line.split(" ");
                if (f.length < 4) continue;
                String point = f[1].replace("\\040", " ").replace("\\011", "\t").replace("\\134", "\\");
                boolean inside = real.equals(point) || real.startsWith(point.endsWith("/") ? point : point + "/");
                if (inside && point.length() >= best.length()) {
                    best = point;
                    bestNoexec = (',' + f[3] + ',').contains(",noexec,");
                }
            }
            return bestNoexec;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }
}
