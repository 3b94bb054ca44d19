package com.zelvane.connect;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * The jar's module (and the loopback library) extracted into a cache folder that {@link TrustedFolder} has opened:
 * a folder per version named by the module's hash, its lock held while the file is written beside its place, moved
 * there in one step and its hash checked; a folder this user cannot write used as it is, when it holds the module; a
 * copy of its own for a class loader whose VM holds the shared file in another; and the cleaning of what ended VMs
 * left behind, of folders the loader marked as its own alone. Loading is the caller's, through {@link Loader}.
 */
final class CacheExtraction {
    /** How long a VM waits for another process to finish extracting. */
    static final long LOCK_TIMEOUT_MILLIS = 120_000;

    private final Platform platform;
    private final TrustedFolder trust;

    CacheExtraction(Platform platform, TrustedFolder trust) {
        this.platform = platform;
        this.trust = trust;
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Inside the checked folder: the version folder, its lock, the files
    // ---------------------------------------------------------------------------------------------------------------

    /** One step of loading from the cache: load a file, or make a link to a file. */
    static final class Step {
        final boolean link;
        final String path;
        final String target;

        Step(boolean link, String path, String target) {
            this.link = link;
            this.path = path;
            this.target = target;
        }

        @Override
        public String toString() {
            return link ? "link " + path + " -> " + target : "load " + path;
        }
    }

    /**
     * The steps that load the cached module of {@code platform} from {@code versionFolder}, once the connection
     * library at {@code linkTarget} is loaded, when that library needs a link (absolute, or null). A library's
     * SONAME may differ from the name the module's NEEDED entry asks for, and the dynamic linker would then not take
     * the loaded library for it: so on Linux the module is loaded from a folder of that library's own, where a link
     * of the NEEDED name leads to the library and the module's RUNPATH finds it. Windows takes the DLL already loaded
     * under the imported name for the module's import, so the module stays in the version folder.
     */
    static List<Step> cacheSteps(Platform platform, String versionFolder, String linkTarget) {
        List<Step> steps = new ArrayList<>();
        char sep = platform.separator();
        String folder = versionFolder;
        if (linkTarget != null && !platform.windows) {
            folder = versionFolder + sep + "with-"
                    + JarIndex.sha256(linkTarget.getBytes(StandardCharsets.UTF_8)).substring(0, 16);
            steps.add(new Step(true, folder + sep + platform.libraryFile(), linkTarget));
        }
        steps.add(new Step(false, folder + sep + platform.moduleFile(), null));
        return steps;
    }

    /** What the loader does with the checked module file; false when another class loader holds that file. */
    interface Loader {
        boolean load(Path module);
    }

    /**
     * Extracts the jar's module into {@code root} (a checked real path) where it is not there already, checks its
     * hash and hands it to {@code loader}, all under the version folder's lock, beside a link to {@code linkTarget}
     * where that is given. When another class loader of this
     * VM holds the shared file, a copy of this load's own is made beside it and loaded instead.
     */
    void loadBundled(Path root, JarIndex index, String linkTarget, Loader loader)
            throws IOException, TrustedFolder.Unusable {
        String hash = index.hash(platform);
        Path versionFolder = root.resolve(index.version + "-" + hash.substring(0, 16));
        byte[][] bytes = {null};
        boolean wrote = underLock(root, versionFolder, writable -> {
            if (writable) removeLeftovers(versionFolder);
            for (Step step : cacheSteps(platform, versionFolder.toString(), linkTarget)) {
                Path path = Paths.get(step.path);
                if (!path.getParent().equals(versionFolder)) {
                    if (writable) trust.makeFolder(path.getParent());
                    trust.check(path.getParent(), root);
                }
                if (step.link) {
                    if (writable) {
                        link(path, Paths.get(step.target));
                    } else if (!leadsTo(path, Paths.get(step.target))) {
                        throw new TrustedFolder.Unusable(LoaderMessages.readOnlyWithoutModule(path.getParent()), false);
                    }
                    continue;
                }
                if (!holds(path, hash)) {
                    if (!writable) {
                        throw new TrustedFolder.Unusable(LoaderMessages.readOnlyWithoutModule(path.getParent()), false);
                    }
                    if (bytes[0] == null) bytes[0] = index.bytes(platform);
                    write(path, bytes[0]);
                    if (!holds(path, hash)) throw LoaderMessages.cachedModuleChanged(path);
                }
                if (loader.load(path)) continue;
                Path copy = copyForThisLoader(path, bytes[0] != null ? bytes[0] : index.bytes(platform), hash);
                try {
                    if (!loader.load(copy)) throw LoaderMessages.copyHeldElsewhere(copy);
                } finally {
                    // Linux keeps a loaded library mapped after its name is gone; Windows cannot remove a
                    // loaded one, so there it goes when the VM exits.
                    if (platform.windows) copy.toFile().deleteOnExit();
                    else Files.deleteIfExists(copy);
                }
            }
        });
        if (wrote) removeUnused(root, versionFolder);
    }

    /**
     * The loopback library the class path carries at {@code resource}, in a folder of the cache named by its
     * SHA-256, written and checked as the module is; its path, for the loader to load.
     */
    Path extractLoopback(Path root, String resource) throws IOException, TrustedFolder.Unusable {
        byte[] bytes = resourceBytes(resource);
        if (bytes == null) throw LoaderMessages.loopbackMissing(resource);
        String hash = JarIndex.sha256(bytes);
        Path folder = root.resolve("loopback-" + hash.substring(0, 16));
        Path file = folder.resolve(platform.libraryFile());
        underLock(root, folder, writable -> {
            if (!holds(file, hash)) {
                if (!writable) throw new TrustedFolder.Unusable(LoaderMessages.readOnlyWithoutModule(folder), false);
                write(file, bytes);
                if (!holds(file, hash)) throw LoaderMessages.cachedModuleChanged(file);
            }
        });
        return file;
    }

    /** The resource's bytes from the class loaders that may see the loopback jar, or null when none has it. */
    private static byte[] resourceBytes(String resource) throws IOException {
        ClassLoader[] loaders = {Thread.currentThread().getContextClassLoader(), CacheExtraction.class.getClassLoader(),
            ClassLoader.getSystemClassLoader()};
        for (ClassLoader l : loaders) {
            if (l == null) continue;
            try (InputStream in = l.getResourceAsStream(resource)) {
                if (in == null) continue;
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                byte[] buf = new byte[65536];
                for (int n; (n = in.read(buf)) > 0; ) out.write(buf, 0, n);
                return out.toByteArray();
            }
        }
        return null;
    }

    /** What is done in a folder of the cache while holding its lock, or in one this user cannot write. */
    private interface Locked {
        void run(boolean writable) throws IOException, TrustedFolder.Unusable;
    }

    /** The file that tells a folder of the cache made by the loader, the only kind it ever removes. */
    static final String MADE_BY_LOADER = ".made-by-zvJniConnect";

    /**
     * Runs {@code action} holding the lock of {@code folder} (made where missing, checked, marked as the loader's),
     * then marks the folder in use by this VM for as long as it runs; false, with nothing written and no lock, when
     * the folder is there but this user cannot write it (a cache filled in a read-only image): what is in it is
     * then used as it is, or not at all. A folder that another VM removed as unused while this one waited for its
     * lock is made again.
     */
    private boolean underLock(Path root, Path folder, Locked action) throws IOException, TrustedFolder.Unusable {
        Path lockPath = folder.resolve(".lock");
        if (Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS) && !Files.isWritable(folder)) {
            trust.check(folder, root);
            action.run(false);
            return false;
        }
        for (int attempt = 1; ; attempt++) {
            trust.makeFolder(folder);
            trust.check(folder, root);
            try (FileChannel lockFile = FileChannel.open(lockPath, options(StandardOpenOption.CREATE,
                    StandardOpenOption.WRITE), trust.attributes(TrustedFolder.OWNER_READ_WRITE))) {
                FileLock lock = lock(lockFile, lockPath, LOCK_TIMEOUT_MILLIS);
                try {
                    if (!Files.exists(lockPath, LinkOption.NOFOLLOW_LINKS) && attempt < 3) continue;
                    Path made = folder.resolve(MADE_BY_LOADER);
                    if (!Files.exists(made, LinkOption.NOFOLLOW_LINKS)) {
                        Files.newByteChannel(made, options(StandardOpenOption.CREATE, StandardOpenOption.WRITE),
                                trust.attributes(TrustedFolder.OWNER_READ_WRITE)).close();
                    }
                    action.run(true);
                    markInUse(folder);
                    return true;
                } finally {
                    lock.release();
                }
            }
        }
    }

    /** The channels of the folders this VM uses, each holding a shared lock on the folder's in-use file. */
    private static final List<FileChannel> IN_USE = new ArrayList<>();

    private void markInUse(Path folder) {
        Path marker = folder.resolve(".in-use");
        synchronized (IN_USE) {
            try {
                FileChannel c = FileChannel.open(marker, options(StandardOpenOption.CREATE, StandardOpenOption.READ,
                        StandardOpenOption.WRITE), trust.attributes(TrustedFolder.OWNER_READ_WRITE));
                try {
                    if (c.tryLock(0, Long.MAX_VALUE, true) != null) {
                        IN_USE.add(c);
                        return;
                    }
                } catch (OverlappingFileLockException e) {
                    // Another class loader of this VM marked it already. The channel stays open: closing it would
                    // drop that loader's lock too, as the system keeps one lock per process and file.
                    IN_USE.add(c);
                    return;
                }
                c.close();
            } catch (IOException e) {
                // Unmarked, it may be removed by a VM of another version; this VM keeps its mapped copy all the same.
            }
        }
    }

    /**
     * Removes what VMs that ended left in {@code versionFolder} (held under its lock): copies for other class
     * loaders, removed right after their load on Linux, and the folders of connection libraries that are gone.
     */
    private void removeLeftovers(Path versionFolder) {
        String copyPrefix = "." + platform.moduleFile() + "-";
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(versionFolder)) {
            for (Path p : entries) {
                String name = p.getFileName().toString();
                if (!platform.windows && name.startsWith(copyPrefix)) Files.deleteIfExists(p);
                if (!name.startsWith("with-") || !Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS)) continue;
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

    private static final String CACHE_FOLDER_NAME = ".+-[0-9a-f]{16}";

    /**
     * Removes the folders of other versions (and other loopback libraries) in {@code root} that no running VM marks
     * in use and none is extracting into: each start keeps the cache to what is in use.
     */
    private void removeUnused(Path root, Path keep) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(root)) {
            for (Path p : entries) {
                String name = p.getFileName().toString();
                if (p.equals(keep) || !name.matches(CACHE_FOLDER_NAME)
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
        Path lockPath = folder.resolve(".lock"), marker = folder.resolve(".in-use");
        // Only a folder the loader made (the user's own, with the loader's mark of the user's) is ever removed:
        // anything else in a named folder is the user's, whatever its name and whatever files it holds.
        Path made = folder.resolve(MADE_BY_LOADER);
        boolean marked = trust.posix ? trust.ownFolder(folder) && trust.ownFile(made)
                : Files.isRegularFile(made, LinkOption.NOFOLLOW_LINKS);
        if (!marked || !Files.isRegularFile(lockPath, LinkOption.NOFOLLOW_LINKS)) return;
        try (FileChannel lockFile = FileChannel.open(lockPath, options(StandardOpenOption.WRITE))) {
            FileLock lock = lockFile.tryLock();
            if (lock == null) return;
            try {
                if (Files.exists(marker, LinkOption.NOFOLLOW_LINKS)) {
                    try (FileChannel m = FileChannel.open(marker, options(StandardOpenOption.WRITE))) {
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

    /**
     * The folder's lock, held against other processes and, within this VM, against other class loaders' loaders;
     * waited for at most {@code timeoutMillis}.
     */
    static FileLock lock(FileChannel channel, Path lockPath, long timeoutMillis) throws IOException {
        long deadline = System.nanoTime() + timeoutMillis * 1_000_000L;
        while (true) {
            try {
                FileLock lock = channel.tryLock();
                if (lock != null) return lock;
            } catch (OverlappingFileLockException e) {
                // This VM holds it already, for a copy of this class in another class loader.
            }
            if (System.nanoTime() - deadline >= 0) throw LoaderMessages.lockTimeout(lockPath, timeoutMillis / 1000);
            try {
                Thread.sleep(20);
            } catch (InterruptedException ie) {
                Thread.currentThread().interrupt();
                throw LoaderMessages.lockInterrupted(lockPath);
            }
        }
    }

    /**
     * Whether {@code file} is a regular file of the user's that only the user may write and that holds the module
     * with the given SHA-256, read without following a link.
     */
    private boolean holds(Path file, String hash) throws IOException {
        return trust.ownsAlone(file) && JarIndex.sha256(readNoFollow(file)).equals(hash);
    }

    private static byte[] readNoFollow(Path file) throws IOException {
        try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS)) {
            long size = in.size();
            if (size > Integer.MAX_VALUE - 8) throw new IOException(LoaderMessages.tooLarge(file));
            ByteBuffer b = ByteBuffer.allocate((int) size);
            while (b.hasRemaining() && in.read(b) >= 0) {
                // read on until the end
            }
            return b.array().length == b.position() ? b.array() : Arrays.copyOf(b.array(), b.position());
        }
    }

    /** A copy of the module under a name of this load's own, beside the shared file, checked like it. */
    private Path copyForThisLoader(Path shared, byte[] bytes, String hash) throws IOException {
        String name = shared.getFileName().toString();
        Path copy = Files.createTempFile(shared.getParent(), "." + name + "-", "",
                trust.attributes(TrustedFolder.OWNER_READ_WRITE));
        boolean made = false;
        try {
            writeInto(copy, bytes);
            if (!holds(copy, hash)) throw LoaderMessages.cachedModuleChanged(copy);
            made = true;
            return copy;
        } finally {
            if (!made) Files.deleteIfExists(copy);
        }
    }

    /**
     * Writes the module beside its place and moves it there in one step, replacing what was there. Only the lock's
     * holder writes, so one temporary name serves, and what a VM killed while writing left there is simply written
     * over (no folder listing needed, which 32-bit VMs on large file systems cannot always do).
     */
    private void write(Path target, byte[] bytes) throws IOException {
        Path tmp = target.resolveSibling("." + target.getFileName() + ".tmp");
        Files.deleteIfExists(tmp);
        Files.createFile(tmp, trust.attributes(TrustedFolder.OWNER_READ_WRITE));
        try {
            writeInto(tmp, bytes);
            moveIntoPlace(tmp, target);
        } finally {
            Files.deleteIfExists(tmp);
        }
    }

    /** Writes {@code bytes} into the existing {@code file} (never through a link) and forces them to the disk. */
    static void writeInto(Path file, byte[] bytes) throws IOException {
        try (FileChannel out = FileChannel.open(file, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)) {
            ByteBuffer b = ByteBuffer.wrap(bytes);
            while (b.hasRemaining()) out.write(b);
            out.force(true);
        }
    }

    private static boolean leadsTo(Path link, Path target) throws IOException {
        return Files.isSymbolicLink(link) && Files.readSymbolicLink(link).equals(target);
    }

    /** Leaves {@code link} leading to {@code target}; a link leading elsewhere is replaced in one step. */
    private void link(Path link, Path target) throws IOException {
        if (leadsTo(link, target)) return;
        Path tmp = link.resolveSibling("." + link.getFileName() + ".tmp");
        Files.deleteIfExists(tmp);
        Files.createSymbolicLink(tmp, target);
        try {
            moveIntoPlace(tmp, link);
        } finally {
            Files.deleteIfExists(tmp);
        }
    }

    private static void moveIntoPlace(Path from, Path to) throws IOException {
        try {
            Files.move(from, to, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
        } catch (AtomicMoveNotSupportedException e) {
            throw new IOException(LoaderMessages.noAtomicMove(to.getParent()), e);
        }
    }

    private static Set<java.nio.file.OpenOption> options(StandardOpenOption... o) {
        Set<java.nio.file.OpenOption> all = new HashSet<>(Arrays.asList(o));
        all.add(LinkOption.NOFOLLOW_LINKS);
        return all;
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
                Path lockPath = version.resolve(".lock");
                if (!Files.exists(lockPath, LinkOption.NOFOLLOW_LINKS)) {
                    if (!removeFiles(version, lockPath)) return false;
                } else {
                    try (FileChannel c = FileChannel.open(lockPath, options(StandardOpenOption.WRITE))) {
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
