package com.zelvane.connect;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * What is wrong with a file the loader is about to load or has failed to load, as one {@link UnsatisfiedLinkError}
 * in the user's terms: before the load, a file of another format or architecture, a file that is not the module, a
 * connection library that is not {@code zvDllConnect}; after it, a library lacking an operation or not found, a
 * cache on a file system that forbids running code, the module bound to another library than the one named, or the
 * system's own reason. It reads the files (their headers, symbol tables, the process's maps and mounts) and loads
 * nothing.
 */
final class Refusals {
    /** The name every native method of the module starts with; a file without it is not the module. */
    private static final byte[] METHOD_PREFIX =
            "Java_com_zelvane_connect_zvJniConnect_".getBytes(StandardCharsets.US_ASCII);
    /** The name every operation of the connection library starts with. */
    private static final String OPERATION_PREFIX = "zvc";

    private Refusals() {
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Before the load
    // ---------------------------------------------------------------------------------------------------------------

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
        if (!isOtherLibrary(lacking, operations)) return;
        throw LoaderMessages.notTheLibrary(libraryPath, lacking.size(), operations.size(), module.getFileName());
    }

    /**
     * Why the loader passes over {@code file}, a connection library it found on the search, or null when it takes
     * it: what the system's linker would refuse too (a file of another format or architecture), a file another
     * account could change between this check and the load, or one that lacks an operation of {@code operations},
     * the module's, on which the module's load would fail.
     */
    static String passOver(Platform platform, TrustedFolder trust, Path file, List<String> operations) {
        byte[] header;
        try {
            header = LibraryHeader.head(file, LibraryHeader.SIZE);
        } catch (IOException e) {
            return LoaderMessages.unreadableFile();
        }
        String builtFor = LibraryHeader.builtFor(platform.windows, header);
        if (builtFor == null) {
            return LoaderMessages.notALibraryOf(platform.windows,
                    LibraryHeader.builtFor(!platform.windows, header) != null);
        }
        if (!builtFor.equals(platform.arch)) return LoaderMessages.builtFor(builtFor);
        String changeable = changeableByOthers(trust, file);
        if (changeable != null) return LoaderMessages.othersMayChange(changeable);
        List<String> lacking = lacking(operations, file.toString());
        if (lacking.isEmpty()) return null;
        return isOtherLibrary(lacking, operations) ? LoaderMessages.lacksMost(lacking.size(), operations.size())
                : LoaderMessages.lacks(lacking);
    }

    /**
     * Refuses a file that the user named, or that the loader found on {@code java.library.path}, when another
     * account could change it, before it is loaded.
     */
    static void refuseChangeable(TrustedFolder trust, Path file, String role, String how) {
        String why = changeableByOthers(trust, file);
        if (why != null) throw LoaderMessages.othersMayChangeNamed(role, file, how, why);
    }

    /**
     * Why another account could change {@code file} or put another file in its place, or null when none can: by the
     * cache's rules, every folder of its real path is the user's or root's and writable by nobody else (a sticky
     * one only where the entry below it is the user's), and the file itself is the user's or root's and writable by
     * nobody else. Where the file system has no POSIX owners (Windows) the system's own search rules hold.
     */
    static String changeableByOthers(TrustedFolder trust, Path file) {
        if (!trust.posix) return null;
        try {
            Path real = file.toRealPath();
            trust.check(real.getParent(), null);
            Map<String, Object> a = Files.readAttributes(real, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
            int mode = (Integer) a.get("mode"), owner = (Integer) a.get("uid");
            if (owner != 0 && !String.valueOf(owner).equals(trust.userId())) {
                return LoaderMessages.refused(real, LoaderMessages.belongsTo(
                        Files.getOwner(real, LinkOption.NOFOLLOW_LINKS).getName()));
            }
            return othersMayWrite(real, mode);
        } catch (TrustedFolder.Unusable u) {
            return u.getMessage();
        } catch (IOException | RuntimeException e) {
            return LoaderMessages.unreadableFile();
        }
    }

    /**
     * Whether a library lacking {@code lacking} of the module's {@code operations} is some other library under the
     * name, not another version of this one: it lacks most of them.
     */
    private static boolean isOtherLibrary(List<String> lacking, List<String> operations) {
        return lacking.size() * 2 > operations.size();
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
     * Fails before the module is loaded when the system's linker, looking for the library the module needs, would
     * take another file than the one loaded: it takes a loaded library for it only by that library's SONAME, and
     * searches {@code ldLibraryPath} (an empty or relative entry counting from {@code workingFolder}) before the
     * module's own folders, so a file there would be loaded, and its code run, before any check after the load. A
     * folder there that another account may change (or make) fails it too: the file could come between this check
     * and the load.
     */
    static void refuseOtherLibraryFirst(Platform platform, TrustedFolder trust, Path module, String libraryPath,
            String how, String ldLibraryPath, String workingFolder) {
        // The linker reads an empty value as none at all, but an empty entry of a longer one as the working folder.
        if (ldLibraryPath == null || ldLibraryPath.isEmpty()) return;
        Path library = Paths.get(libraryPath);
        for (String entry : ldLibraryPath.split("[:;]", -1)) {
            Path folder = Paths.get(platform.absolute(entry.isEmpty() ? "." : entry, workingFolder)).normalize();
            Path other = folder.resolve(platform.libraryFile());
            boolean same;
            try {
                same = !Files.exists(other) || Files.isSameFile(other, library);
            } catch (IOException e) {
                same = true;  // what cannot be read cannot be loaded either
            }
            if (!same) {
                throw LoaderMessages.otherLibraryBound(module, other.toString(), libraryPath, how,
                        platform.libraryFile());
            }
            String why = openToOthers(trust, folder);
            if (why != null) {
                throw LoaderMessages.linkerSearchOpen(libraryPath, how, platform.libraryFile(), folder, why);
            }
        }
    }

    /**
     * Why another account could put a file into {@code folder} (or make it), or null: the folder, or the nearest one
     * that exists above it, is writable by another account, sticky or not, or a folder above it fails the cache's
     * rules.
     */
    private static String openToOthers(TrustedFolder trust, Path folder) {
        if (!trust.posix) return null;
        try {
            Path existing = folder;
            while (existing != null && !Files.exists(existing)) existing = existing.getParent();
            if (existing == null) return null;
            Path real = existing.toRealPath();
            trust.check(real, null);
            int mode = (Integer) Files.getAttribute(real, "unix:mode");
            return othersMayWrite(real, mode);
        } catch (TrustedFolder.Unusable u) {
            return u.getMessage();
        } catch (IOException | RuntimeException e) {
            return LoaderMessages.unreadableFile();
        }
    }

    /**
     * Fails when the module, loaded after the connection library the user named, bound to another file of the name
     * it asks for: a library without that SONAME loses to one the system's search finds first, and the user would
     * otherwise talk to a library they did not choose.
     */
    static void refuseOtherLibraryBound(Platform platform, Path module, String libraryPath, String how) {
        String other = otherLibraryMapped(platform, libraryPath, Paths.get("/proc/self/maps"));
        if (other == null) return;
        throw LoaderMessages.otherLibraryBound(module, other, libraryPath, how, platform.libraryFile());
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

    /** Why accounts other than the owner may write to {@code real}, whose mode is {@code mode}; null if none may. */
    private static String othersMayWrite(Path real, int mode) {
        if ((mode & 02) != 0) return LoaderMessages.refused(real, LoaderMessages.OTHERS_MAY_WRITE);
        if ((mode & 020) != 0) return LoaderMessages.refused(real, LoaderMessages.GROUP_MAY_WRITE);
        return null;
    }

    /** The operations of the connection library that {@code module} uses, as its symbol table lists them. */
    static List<String> operations(Path module) {
        return operations(ElfFile.read(module));
    }

    /** The operations of the connection library that the module read as {@code elf} uses; none when it is null. */
    static List<String> operations(ElfFile elf) {
        return elf == null ? new ArrayList<>() : operationsAmong(elf.undefined);
    }

    /** The operations of the connection library that {@code library} defines, as its symbol table lists them. */
    static List<String> defined(Path library) {
        ElfFile elf = ElfFile.read(library);
        return elf == null ? new ArrayList<>() : operationsAmong(elf.defined);
    }

    private static List<String> operationsAmong(java.util.Collection<String> symbols) {
        List<String> ops = new ArrayList<>();
        for (String s : symbols) {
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
