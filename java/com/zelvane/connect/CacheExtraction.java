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
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * The jar's module (and the loopback library, and the tracing library's files) extracted into a cache folder that
 * {@link TrustedFolder} has opened: a folder per version named by the module's hash, its lock held while the file is
 * written beside its place, moved there in one step and its hash checked; a folder this user cannot write used as it
 * is, when it holds the module; a copy of its own for a class loader whose VM holds the shared file in another. It
 * returns the checked path and loads nothing: {@link NativeLoader} loads it. What other VMs left behind is
 * {@link CacheSweep}'s.
 */
final class CacheExtraction {
    /** How long a VM waits for another process to finish extracting. */
    static final long LOCK_TIMEOUT_MILLIS = 120_000;

    private final Platform platform;
    private final TrustedFolder trust;
    private final CacheSweep sweep;

    CacheExtraction(Platform platform, TrustedFolder trust, CacheSweep sweep) {
        this.platform = platform;
        this.trust = trust;
        this.sweep = sweep;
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
            folder = versionFolder + sep + CacheSweep.folderName(CacheSweep.WITH,
                    JarIndex.sha256(linkTarget.getBytes(StandardCharsets.UTF_8)));
            steps.add(new Step(true, folder + sep + platform.libraryFile(), linkTarget));
        }
        steps.add(new Step(false, folder + sep + platform.moduleFile(), null));
        return steps;
    }

    /**
     * The module of the jar in {@code root} (a checked real path), extracted where it is not there already and its
     * hash checked, beside a link to {@code linkTarget} where that is given: the version folder's lock is held until
     * the result is closed, so the caller loads it, and a copy of it when another class loader of this VM holds the
     * shared file, before any other VM may sweep there.
     */
    CachedModule extractModule(Path root, JarIndex index, String linkTarget)
            throws IOException, TrustedFolder.Unusable {
        String hash = index.hash(platform);
        Path versionFolder = root.resolve(CacheSweep.folderName(index.version + "-", hash));
        Contents bytes = new Contents(() -> index.bytes(platform));
        Held held = hold(root, versionFolder);
        boolean handed = false;
        try {
            if (held.writable) sweep.removeLeftovers(versionFolder);
            Path module = null;
            for (Step step : cacheSteps(platform, versionFolder.toString(), linkTarget)) {
                Path path = Paths.get(step.path);
                if (!path.getParent().equals(versionFolder)) {
                    if (held.writable) trust.makeFolder(path.getParent());
                    trust.check(path.getParent(), root);
                }
                if (!step.link) {
                    provide(held, path, hash, bytes);
                    module = path;
                } else if (held.writable) {
                    link(path, Paths.get(step.target));
                } else if (!leadsTo(path, Paths.get(step.target))) {
                    throw new TrustedFolder.Unusable(LoaderMessages.readOnlyWithoutModule(path.getParent()), false);
                }
            }
            CachedModule cached = new CachedModule(root, versionFolder, held, module, hash, bytes);
            handed = true;
            return cached;
        } finally {
            if (!handed) held.close();
        }
    }

    /**
     * The checked module in its version folder, whose lock is held until {@link #close}: the file to load, and on
     * demand a copy of it for this class loader alone.
     */
    final class CachedModule implements AutoCloseable {
        /** The file to load: checked, under the version folder's lock. */
        final Path file;
        private final Path root;
        private final Path versionFolder;
        private final Held held;
        private final String hash;
        private final Contents bytes;
        private Path copy;
        private boolean loaded;

        private CachedModule(Path root, Path versionFolder, Held held, Path file, String hash, Contents bytes) {
            this.root = root;
            this.versionFolder = versionFolder;
            this.held = held;
            this.file = file;
            this.hash = hash;
            this.bytes = bytes;
        }

        /**
         * A copy of the module under a name of this load's own, beside the shared file and checked like it, for when
         * another class loader of this VM holds that file; removed at {@link #close}.
         */
        Path copyForThisLoader() throws IOException {
            Path c = Files.createTempFile(file.getParent(), CacheSweep.copyPrefix(file.getFileName().toString()), "",
                    trust.attributes(TrustedFolder.OWNER_READ_WRITE));
            copy = c;
            writeInto(c, bytes.get());
            if (!holds(c, hash)) throw LoaderMessages.cachedModuleChanged(c);
            return c;
        }

        /** The module (or its copy) is loaded: the folder is marked in use, and the cache swept when it closes. */
        void loaded() {
            loaded = true;
            held.used();
        }

        /** Removes the copy, lets go of the lock and, after a load, sweeps away the folders no VM uses. */
        @Override
        public void close() throws IOException {
            try {
                // Linux keeps a loaded library mapped after its name is gone; Windows cannot remove a loaded one,
                // so there it goes when the VM exits.
                if (copy != null && platform.windows) copy.toFile().deleteOnExit();
                else if (copy != null) Files.deleteIfExists(copy);
            } finally {
                held.close();
            }
            if (loaded && held.writable) sweep.removeUnused(root, versionFolder);
        }
    }

    /**
     * The loopback library the class path carries at {@code resource}, in a folder of the cache named by its
     * SHA-256, written and checked as the module is; its path, for the loader to load.
     */
    Path extractLoopback(Path root, String resource) throws IOException, TrustedFolder.Unusable {
        byte[] bytes = resourceBytes(resource);
        if (bytes == null) throw LoaderMessages.loopbackMissing(resource);
        String hash = JarIndex.sha256(bytes);
        Path file = root.resolve(CacheSweep.folderName("loopback-", hash)).resolve(platform.libraryFile());
        try (Held held = hold(root, file.getParent())) {
            provide(held, file, hash, new Contents(() -> bytes));
            held.used();
        }
        return file;
    }

    /**
     * Files made for one load (the tracing library and its configuration) in a folder of the cache named by their
     * names and SHA-256 sums together, {@code prefix} and digits of that; each written and checked as the module
     * is. Returns the folder.
     */
    Path extractFolder(Path root, String prefix, Map<String, byte[]> files) throws IOException, TrustedFolder.Unusable {
        StringBuilder id = new StringBuilder();
        Map<String, String> hashes = new TreeMap<>();
        for (Map.Entry<String, byte[]> f : files.entrySet()) {
            hashes.put(f.getKey(), JarIndex.sha256(f.getValue()));
            id.append(f.getKey()).append('=').append(hashes.get(f.getKey())).append('\n');
        }
        Path folder = root.resolve(CacheSweep.folderName(prefix,
                JarIndex.sha256(id.toString().getBytes(StandardCharsets.UTF_8))));
        try (Held held = hold(root, folder)) {
            for (Map.Entry<String, byte[]> f : files.entrySet()) {
                provide(held, folder.resolve(f.getKey()), hashes.get(f.getKey()), new Contents(f::getValue));
            }
            held.used();
        }
        return folder;
    }

    /** The resource's bytes from the class loaders that may see the loopback jar, or null when none has it. */
    static byte[] resourceBytes(String resource) throws IOException {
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

    /** What a file of the cache is to hold, read once, when it is first needed. */
    private static final class Contents {
        private final Source source;
        private byte[] bytes;

        interface Source {
            byte[] read() throws IOException;
        }

        Contents(Source source) {
            this.source = source;
        }

        byte[] get() throws IOException {
            if (bytes == null) bytes = source.read();
            return bytes;
        }
    }

    /**
     * Leaves {@code file} holding {@code contents}, whose SHA-256 is {@code hash}: written where it does not and
     * checked again after; in a folder this user cannot write, what is there is used as it is, or not at all.
     */
    private void provide(Held held, Path file, String hash, Contents contents)
            throws IOException, TrustedFolder.Unusable {
        if (holds(file, hash)) return;
        if (!held.writable) {
            throw new TrustedFolder.Unusable(LoaderMessages.readOnlyWithoutModule(file.getParent()), false);
        }
        write(file, contents.get());
        if (!holds(file, hash)) throw LoaderMessages.cachedModuleChanged(file);
    }

    /**
     * A folder of the cache made ready for use: made where missing, checked, marked as the loader's and locked; or,
     * when it is there but this user cannot write it (a cache filled in a read-only image), checked alone, with
     * nothing written and no lock. Closing it lets go of the lock, having marked the folder in use by this VM for as
     * long as it runs when {@link #used} was called.
     */
    private final class Held implements AutoCloseable {
        final boolean writable;
        private final Path folder;
        private final FileChannel lockFile;
        private final FileLock lock;
        private boolean used;

        Held(Path folder, FileChannel lockFile, FileLock lock) {
            this.folder = folder;
            this.lockFile = lockFile;
            this.lock = lock;
            this.writable = lockFile != null;
        }

        void used() {
            used = true;
        }

        @Override
        public void close() throws IOException {
            if (!writable) return;
            try {
                if (used) markInUse(folder);
                lock.release();
            } finally {
                lockFile.close();
            }
        }
    }

    /**
     * {@code folder} held (see {@link Held}). A folder that another VM removed as unused while this one waited for
     * its lock is made again.
     */
    private Held hold(Path root, Path folder) throws IOException, TrustedFolder.Unusable {
        Path lockPath = folder.resolve(CacheSweep.LOCK);
        if (Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS) && !Files.isWritable(folder)) {
            trust.check(folder, root);
            return new Held(folder, null, null);
        }
        for (int attempt = 1; ; attempt++) {
            trust.makeFolder(folder);
            trust.check(folder, root);
            FileChannel lockFile = FileChannel.open(lockPath, CacheSweep.noFollow(StandardOpenOption.CREATE,
                    StandardOpenOption.WRITE), trust.attributes(TrustedFolder.OWNER_READ_WRITE));
            Held held = null;
            try {
                FileLock lock = lock(lockFile, lockPath, LOCK_TIMEOUT_MILLIS);
                try {
                    if (!Files.exists(lockPath, LinkOption.NOFOLLOW_LINKS) && attempt < 3) continue;
                    Path made = folder.resolve(CacheSweep.MADE_BY_LOADER);
                    if (!Files.exists(made, LinkOption.NOFOLLOW_LINKS)) {
                        Files.newByteChannel(made, CacheSweep.noFollow(StandardOpenOption.CREATE,
                                StandardOpenOption.WRITE), trust.attributes(TrustedFolder.OWNER_READ_WRITE)).close();
                    }
                    held = new Held(folder, lockFile, lock);
                    return held;
                } finally {
                    if (held == null) lock.release();
                }
            } finally {
                if (held == null) lockFile.close();
            }
        }
    }

    /** The channels of the folders this VM uses, each holding a shared lock on the folder's in-use file. */
    private static final List<FileChannel> IN_USE = new ArrayList<>();

    private void markInUse(Path folder) {
        Path marker = folder.resolve(CacheSweep.IN_USE);
        synchronized (IN_USE) {
            try {
                FileChannel c = FileChannel.open(marker, CacheSweep.noFollow(StandardOpenOption.CREATE,
                        StandardOpenOption.READ, StandardOpenOption.WRITE),
                        trust.attributes(TrustedFolder.OWNER_READ_WRITE));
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
     * with the given SHA-256, read without following a link. A file too large to be read whole holds no module: it is
     * written over like any other that does not.
     */
    private boolean holds(Path file, String hash) throws IOException {
        if (!trust.ownsAlone(file)) return false;
        byte[] bytes = readNoFollow(file);
        return bytes != null && JarIndex.sha256(bytes).equals(hash);
    }

    /** The file's bytes, read without following a link; null when it is larger than an array can hold. */
    private static byte[] readNoFollow(Path file) throws IOException {
        try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS)) {
            long size = in.size();
            if (size > Integer.MAX_VALUE - 8) return null;
            ByteBuffer b = ByteBuffer.allocate((int) size);
            while (b.hasRemaining() && in.read(b) >= 0) {
                // read on until the end
            }
            return b.array().length == b.position() ? b.array() : Arrays.copyOf(b.array(), b.position());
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
}
