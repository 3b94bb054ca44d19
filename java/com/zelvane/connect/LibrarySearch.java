package com.zelvane.connect;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * The places the system's linker would search for the library a module needs, in its order, so that the loader can
 * find the file itself and load it by its path. On Linux: {@code LD_LIBRARY_PATH}'s absolute folders, the module's
 * RUNPATH, the files {@code /etc/ld.so.cache} lists under that name, the platform's standard library folders. On
 * Windows: the VM's own folder, the system's folders, {@code PATH}'s absolute folders. Entries that are empty or
 * relative are skipped, and so is the working folder that Windows searches: another account may write there.
 */
final class LibrarySearch {
    private static final String CACHE_MAGIC = "glibc-ld.so.cache1.1";
    private static final String OLD_CACHE_MAGIC = "ld.so-1.7.0";

    /** One place, for the report and the message: where it comes from and the file looked for there. */
    static final class Place {
        final String from;
        final Path file;

        Place(String from, Path file) {
            this.from = from;
            this.file = file;
        }
    }

    final List<Place> places = new ArrayList<>();
    /** Entries passed over, each with its reason, for the report. */
    final List<String> skipped = new ArrayList<>();
    private final Set<String> ldFolders = new LinkedHashSet<>();
    private final Set<String> runpathFolders = new LinkedHashSet<>();
    private final Set<String> standardFolders = new LinkedHashSet<>();
    private boolean cacheRead;
    private final boolean ldSet;
    /** The Windows search, in words, for the message; null on Linux. */
    private final String windowsLooked;

    /**
     * The search for {@code name} on {@code platform}: {@code ldLibraryPath} (null when unset), then the RUNPATH of
     * {@code module} (null when the module has no folder of the user's own), then {@code ldCache}, then the standard
     * folders.
     */
    LibrarySearch(Platform platform, String name, String ldLibraryPath, Path module, Path ldCache) {
        ldSet = ldLibraryPath != null;
        windowsLooked = null;
        if (ldLibraryPath != null) {
            for (String d : ldLibraryPath.split("[:;]", -1)) {
                if (!d.startsWith("/")) {
                    skipped.add(LoaderMessages.ldLibraryPathEntrySkipped(d));
                } else if (ldFolders.add(d)) {
                    places.add(new Place(LoaderMessages.LD_LIBRARY_PATH, Paths.get(d, name)));
                }
            }
        }
        ElfFile elf = module != null ? ElfFile.read(module) : null;
        if (elf != null) {
            Path origin = module.toAbsolutePath().getParent();
            for (String d : elf.runpath) {
                String folder = d.replace("${ORIGIN}", "$ORIGIN");
                if (folder.startsWith("$ORIGIN")) folder = origin + folder.substring("$ORIGIN".length());
                if (!folder.startsWith("/")) {
                    skipped.add(LoaderMessages.runpathEntrySkipped(d, module));
                } else if (runpathFolders.add(folder)) {
                    places.add(new Place(LoaderMessages.RUNPATH, Paths.get(folder, name)));
                }
            }
        }
        List<String> cached = cachedFiles(ldCache, name);
        if (cached != null) {
            cacheRead = true;
            for (String f : cached) places.add(new Place(ldCache.toString(), Paths.get(f)));
        }
        String triplet = triplet(platform);
        List<String> standard = new ArrayList<>();
        if (triplet != null) standard.addAll(Arrays.asList("/lib/" + triplet, "/usr/lib/" + triplet));
        standard.addAll(Arrays.asList("/lib", "/usr/lib"));
        for (String d : standard) {
            standardFolders.add(d);
            places.add(new Place(LoaderMessages.SYSTEM_FOLDERS, Paths.get(d, name)));
        }
    }

    /**
     * The Windows search for {@code name}: the folder of the VM's program ({@code javaHome}'s {@code bin}), then
     * {@code systemRoot}'s {@code System32}, {@code System} and itself, then {@code path}'s fully qualified folders;
     * never the working folder, which Windows searches before {@code PATH}.
     */
    LibrarySearch(String name, String javaHome, String systemRoot, String path) {
        ldSet = false;
        List<String> system = new ArrayList<>();
        List<String> pathFolders = new ArrayList<>();
        String bin = javaHome != null && Platform.windowsFullyQualified(javaHome) ? javaHome + "\\bin" : null;
        if (bin != null) places.add(new Place(LoaderMessages.VM_FOLDER, Paths.get(bin, name)));
        if (systemRoot != null && Platform.windowsFullyQualified(systemRoot)) {
            for (String d : new String[] {systemRoot + "\\System32", systemRoot + "\\System", systemRoot}) {
                system.add(d);
                places.add(new Place(LoaderMessages.SYSTEM_FOLDERS, Paths.get(d, name)));
            }
        }
        if (path != null) {
            for (String d : path.split(";", -1)) {
                if (!Platform.windowsFullyQualified(d)) {
                    skipped.add(LoaderMessages.pathEntrySkipped(d));
                } else if (!pathFolders.contains(d)) {
                    pathFolders.add(d);
                    places.add(new Place(LoaderMessages.PATH, Paths.get(d, name)));
                }
            }
        }
        windowsLooked = LoaderMessages.windowsLooked(bin, String.join(";", system), String.join(";", pathFolders));
    }

    /** Where it looked, in words, for the message when nothing was found. */
    String looked(Path ldCache) {
        if (windowsLooked != null) return windowsLooked;
        return LoaderMessages.linuxLooked(ldSet ? String.join(":", ldFolders) : null,
                String.join(":", runpathFolders), ldCache, cacheRead, String.join(":", standardFolders));
    }

    /** The multiarch folder name of the platform's libraries. */
    static String triplet(Platform platform) {
        switch (platform.arch) {
            case "x86_64":
                return "x86_64-linux-gnu";
            case "aarch64":
                return "aarch64-linux-gnu";
            case "armhf":
                return "arm-linux-gnueabihf";
            default:
                return null;
        }
    }

    /**
     * The files the linker's cache lists under {@code name}, in its order (every architecture's: the caller reads
     * each file's header); null when the cache cannot be read.
     */
    static List<String> cachedFiles(Path cache, String name) {
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(cache);
        } catch (IOException | RuntimeException e) {
            return null;
        }
        try {
            ByteBuffer b = ByteBuffer.wrap(bytes).order(ByteOrder.nativeOrder());
            int start = 0;
            if (startsWith(bytes, 0, OLD_CACHE_MAGIC)) {
                // The old format's table first, 12 bytes an entry, then the new format at the next 8-byte boundary.
                int n = b.getInt(OLD_CACHE_MAGIC.length() + 1);
                start = (OLD_CACHE_MAGIC.length() + 1 + 4 + n * 12 + 7) & ~7;
            }
            if (!startsWith(bytes, start, CACHE_MAGIC)) return null;
            int count = b.getInt(start + 20);
            List<String> files = new ArrayList<>();
            for (int i = 0; i < count; i++) {
                int entry = start + 48 + i * 24;
                int key = b.getInt(entry + 4), value = b.getInt(entry + 8);
                if (text(bytes, start + key).equals(name)) files.add(text(bytes, start + value));
            }
            return files;
        } catch (IndexOutOfBoundsException e) {
            return null;
        }
    }

    private static boolean startsWith(byte[] bytes, int at, String magic) {
        byte[] m = magic.getBytes(StandardCharsets.US_ASCII);
        if (at + m.length > bytes.length) return false;
        for (int i = 0; i < m.length; i++) {
            if (bytes[at + i] != m[i]) return false;
        }
        return true;
    }

    private static String text(byte[] bytes, int at) {
        int end = at;
        while (bytes[end] != 0) end++;
        return new String(bytes, at, end - at, StandardCharsets.UTF_8);
    }
}
