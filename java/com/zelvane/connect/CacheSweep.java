package com.zelvane.connect;

import java.io.IOException;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.OpenOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;

/**
 * The sweeping of what other VMs of this user left in the cache: in a version folder, the copies made for other
 * class loaders and the folders of connection libraries that are gone; in the cache, the folders of other versions
 * that no running VM uses; beside it, the private folders of VMs that ended. It removes only folders the loader
 * marked as its own, and only what no running VM holds; a failure leaves the rest for a later start, as nothing of
 * the load depends on it. The names it goes by are made here too, so that what {@link CacheExtraction} writes and
 * what this class may remove cannot drift apart.
 */
final class CacheSweep {
    /** The lock of a folder of the cache, held while it is written, or swept. */
    static final String LOCK = ".lock";
    /** The file each VM that uses a folder holds a shared lock on, for as long as it runs. */
    static final String IN_USE = ".in-use";
    /** The file that tells a folder of the cache made by the loader, the only kind it ever removes. */
    static final String MADE_BY_LOADER = ".made-by-zvJniConnect";
    /** The start of the name of the folder that holds the link to a connection library, in a version folder. */
    static final String WITH = "with-";
    /** How many hexadecimal digits of a SHA-256 name a folder of the cache. */
    private static final int NAME_DIGITS = 16;
    /** The names {@link #folderName} gives: the folders of the cache that another VM's start may remove. */
    private static final String FOLDER_NAME = ".+-[0-9a-f]{" + NAME_DIGITS + "}";

    private final Platform platform;
    private final TrustedFolder trust;

    CacheSweep(Platform platform, TrustedFolder trust) {
        this.platform = platform;
        this.trust = trust;
    }

    /** The name of a folder of the cache: {@code prefix} (which ends with a dash), then digits of {@code sha256}. */
    static String folderName(String prefix, String sha256) {
        return prefix + sha256.substring(0, NAME_DIGITS);
    }

    /** How the copy of {@code file} made for one class loader is named: this, then digits of its own. */
    static String copyPrefix(String file) {
        return "." + file + "-";
    }

    /** {@code o} and never following a link. */
    static Set<OpenOption> noFollow(StandardOpenOption... o) {
        Set<OpenOption> all = new HashSet<>(Arrays.asList(o));
        all.add(LinkOption.NOFOLLOW_LINKS);
        return all;
    }

    // ---------------------------------------------------------------------------------------------------------------
    // In the version folder, under its lock
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * Removes what VMs that ended left in {@code versionFolder} (held under its lock): copies for other class
     * loaders, removed right after their load on Linux, and the folders of connection libraries that are gone.
     */
    void removeLeftovers(Path versionFolder) {
        String copyPrefix = copyPrefix(platform.moduleFile());
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(versionFolder)) {
            for (Path p : entries) {
                String name = p.getFileName().toString();
                if (!platform.windows && name.startsWith(copyPrefix)) Files.deleteIfExists(p);
                if (!name.startsWith(WITH) || !Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS)) continue;
                Path link = p.resolve(platform.libraryFile());
                if (Files.isSymbolicLink(link) && !Files.exists(link)) {
                    TrustedFolder.removeTree(p);
                } else if (!platform.windows) {
                    try (DirectoryStream<Path> inner = Files.newDirectoryStream(p, copyPrefix + "*")) {
                        for (Path copy : inner) Files.deleteIfExists(copy);
                    }
                }
            }
        } catch (IOException | RuntimeException e) {
            // Left for a later start.
        }
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The folders of other versions
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * Removes the folders of other versions (and other loopback libraries) in {@code root} that no running VM marks
     * in use and none is extracting into: each start keeps the cache to what is in use.
     */
    void removeUnused(Path root, Path keep) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(root)) {
            for (Path p : entries) {
                String name = p.getFileName().toString();
                if (p.equals(keep) || !name.matches(FOLDER_NAME)
                        || !Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS)) {
                    continue;
                }
                try {
                    removeIfUnused(p);
                } catch (IOException | RuntimeException e) {
                    // This one is left for a later start; the others are still looked at.
                }
            }
        } catch (IOException | RuntimeException e) {
            // Left for a later start.
        }
    }

    private void removeIfUnused(Path folder) throws IOException {
        Path lockPath = folder.resolve(LOCK), marker = folder.resolve(IN_USE);
        // Only a folder the loader made (the user's own, with the loader's mark of the user's) is ever removed:
        // anything else in a named folder is the user's, whatever its name and whatever files it holds.
        Path made = folder.resolve(MADE_BY_LOADER);
        boolean marked = trust.posix ? trust.ownFolder(folder) && trust.ownFile(made)
                : Files.isRegularFile(made, LinkOption.NOFOLLOW_LINKS);
        if (!marked || !Files.isRegularFile(lockPath, LinkOption.NOFOLLOW_LINKS)) return;
        try (FileChannel lockFile = FileChannel.open(lockPath, noFollow(StandardOpenOption.WRITE))) {
            FileLock lock = lockFile.tryLock();
            if (lock == null) return;
            try {
                if (Files.exists(marker, LinkOption.NOFOLLOW_LINKS)) {
                    try (FileChannel m = FileChannel.open(marker, noFollow(StandardOpenOption.WRITE))) {
                        FileLock used = m.tryLock();
                        if (used == null) return;
                        used.release();
                    }
                }
                TrustedFolder.removeTree(folder);
            } finally {
                lock.release();
            }
        } catch (OverlappingFileLockException e) {
            // This VM uses it, from another class loader. (Closing this channel lets go of that loader's lock, as the
            // system keeps one per process and file: the mark is only advice, as removing a loaded file is harmless
            // on Linux and refused on Windows; the extraction itself holds the lock of its own folder's holder.)
        }
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The private folders that ended VMs left
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * Removes, from {@code parent} (a checked real path), the private folders of this user's VMs that have ended
     * without removing theirs: by their process on Linux, by their locks and modules on Windows, which has no
     * process entries to tell. Only a VM that makes a private folder looks, as only where the temporary name is
     * taken are there any.
     */
    void removeEndedPrivateFolders(Path parent) {
        if (platform.windows) {
            removeLeftPrivateFolders(parent);
        } else {
            removePrivateFoldersOfEndedVms(parent);
        }
    }

    /**
     * Removes the private folders that VMs of this user left in {@code parent} (a checked real path) when they ended
     * before removing them (killed, say): the user's own folders, never followed as links, whose process no longer
     * runs.
     */
    private void removePrivateFoldersOfEndedVms(Path parent) {
        if (!trust.posix || !Files.isDirectory(Paths.get("/proc/self"))) return;
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(parent, trust.privatePrefix() + "*")) {
            for (Path p : entries) {
                String[] parts = p.getFileName().toString().substring(trust.privatePrefix().length()).split("\\.");
                if (parts.length != 2 || !parts[0].matches("[0-9]+")) continue;
                if (!trust.ownFolder(p)) continue;
                if (Files.exists(Paths.get("/proc", parts[0]))) continue;
                TrustedFolder.removeTree(p);
            }
        } catch (IOException | RuntimeException e) {
            // Left for a later start: nothing depends on it.
        }
    }

    /**
     * Removes the private folders in {@code parent} whose VM has ended, where no process entry tells (Windows): the
     * user's own, each version folder's lock free (nobody is extracting or loading there) and its module removable
     * (no running process has it loaded). A folder without a module may be one that another VM is making; it stays.
     */
    private void removeLeftPrivateFolders(Path parent) {
        try (DirectoryStream<Path> folders = Files.newDirectoryStream(parent, trust.privatePrefix() + "*")) {
            for (Path folder : folders) {
                // The names TrustedFolder.openPrivate gives there: the prefix, then createTempDirectory's number.
                String rest = folder.getFileName().toString().substring(trust.privatePrefix().length());
                if (!rest.matches("[0-9]+") || !Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
                    continue;
                }
                try {
                    trust.check(folder, folder);
                    if (unloadedModulesRemoved(folder)) TrustedFolder.removeTree(folder);
                } catch (TrustedFolder.Unusable | IOException e) {
                    // Not the user's alone, or in use: it stays.
                }
            }
        } catch (IOException | RuntimeException e) {
            // Left for a later VM: the cleaning is no part of loading.
        }
    }

    /**
     * Whether every version folder in {@code folder} held files, each of which could be removed under the folder's
     * lock. A VM's exit removes the lock and what is not loaded, so an ended VM's folder may hold its module alone.
     */
    private static boolean unloadedModulesRemoved(Path folder) throws IOException {
        boolean any = false;
        try (DirectoryStream<Path> versions = Files.newDirectoryStream(folder)) {
            for (Path version : versions) {
                if (!Files.isDirectory(version, LinkOption.NOFOLLOW_LINKS)) continue;
                Path lockPath = version.resolve(LOCK);
                if (!Files.exists(lockPath, LinkOption.NOFOLLOW_LINKS)) {
                    if (!removeFiles(version, lockPath)) return false;
                } else {
                    try (FileChannel c = FileChannel.open(lockPath, noFollow(StandardOpenOption.WRITE))) {
                        FileLock lock = c.tryLock();
                        if (lock == null) return false;
                        try {
                            if (!removeFiles(version, lockPath)) return false;
                        } finally {
                            lock.release();
                        }
                    } catch (OverlappingFileLockException e) {
                        return false;
                    }
                }
                any = true;
            }
        }
        return any;
    }

    /** Removes the files in {@code version} but its lock; false when there were none (it may be being made). */
    private static boolean removeFiles(Path version, Path lockPath) throws IOException {
        boolean removed = false;
        try (DirectoryStream<Path> files = Files.newDirectoryStream(version)) {
            for (Path f : files) {
                if (f.equals(lockPath)) continue;
                Files.delete(f);  // fails while a running process has it loaded
                removed = true;
            }
        }
        return removed;
    }
}
