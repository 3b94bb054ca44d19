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
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;
import java.util.function.Function;

/**
 * The folder the jar's module is extracted into, and the rules that make it one nobody else can change.
 *
 * <p>The folder is resolved to its real path once, every component of that path from the root down is checked (the
 * user's or root's, writable by nobody else; a sticky folder others may write only where the entry below it is the
 * user's own), and from then on only that path is used: for the lock, the writes, the hash check and the load. As
 * no other account can change any component of it, the path the VM resolves again when it loads the module (it
 * makes the name canonical, resolving links, and the system's loader then opens that name) leads to the file that
 * was checked.
 */
final class TrustedCache {
    /** Where a candidate comes from: its order is the order they are tried in. */
    enum Kind {
        /** {@code zv.connect.cache}: used or refused, nothing else tried. */
        NAMED,
        /** The user's own cache folder. */
        USER,
        /** A folder of the user's own in {@code java.io.tmpdir}, named by the numeric user id. */
        TEMP,
        /** A fresh folder for this VM alone, when the temporary folder's name is taken. */
        PRIVATE
    }

    /** One place the cache may be. */
    static final class Candidate {
        final Kind kind;
        final String path;
        final String from;

        Candidate(Kind kind, String path, String from) {
            this.kind = kind;
            this.path = path;
            this.from = from;
        }

        @Override
        public String toString() {
            return path + " (" + from + ")";
        }
    }

    /** A candidate that cannot hold the cache, and why; a taken temporary name sends the loader to a private one. */
    static final class Unusable extends Exception {
        private static final long serialVersionUID = 1L;
        final boolean taken;

        Unusable(String why, boolean taken) {
            super(why, null, false, false);
            this.taken = taken;
        }
    }

    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    private static final Set<PosixFilePermission> OWNER_READ_WRITE = PosixFilePermissions.fromString("rw-------");
    private static final int S_IFMT = 0170000, S_IFLNK = 0120000, S_IFDIR = 0040000;
    /** How long a VM waits for another process to finish extracting. */
    static final long LOCK_TIMEOUT_MILLIS = 120_000;

    private final Platform platform;
    private final boolean posix;
    private final int uid;
    private final String user;

    TrustedCache(Platform platform) {
        this.platform = platform;
        this.posix = Paths.get("").getFileSystem().supportedFileAttributeViews().contains("posix");
        this.uid = posix ? currentUid() : -1;
        this.user = posix ? null : currentWindowsUser();
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The candidates
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * The folders to try, in order: {@code zv.connect.cache} alone when it is set; else the user's cache folder
     * ({@code LOCALAPPDATA} on Windows when it is a full path; {@code XDG_CACHE_HOME} when absolute, else
     * {@code ~/.cache}, elsewhere), then a folder in {@code java.io.tmpdir} named by {@code id} (the numeric user id;
     * the user's name on Windows, which has none). A fresh private folder follows at run time when that name is taken.
     */
    static List<Candidate> candidates(Platform platform, Function<String, String> property,
            Function<String, String> env, String id) {
        List<Candidate> c = new ArrayList<>();
        String set = property.apply(NativeLoader.CACHE);
        if (set != null && !set.trim().isEmpty()) {
            c.add(new Candidate(Kind.NAMED, set, NativeLoader.CACHE));
            return c;
        }
        char sep = platform.separator();
        String module = Platform.MODULE;
        if (platform.windows) {
            String local = env.apply("LOCALAPPDATA");
            if (local != null && Platform.windowsFullyQualified(local)) {
                c.add(new Candidate(Kind.USER, join(local, sep, module), "LOCALAPPDATA"));
            }
        } else {
            String xdg = env.apply("XDG_CACHE_HOME");
            String home = property.apply("user.home");
            if (xdg != null && xdg.startsWith("/")) {
                c.add(new Candidate(Kind.USER, join(xdg, sep, module), "XDG_CACHE_HOME"));
            } else if (home != null && home.startsWith("/") && !home.equals("/")) {
                c.add(new Candidate(Kind.USER, join(home, sep, ".cache" + sep + module), "user.home"));
            }
        }
        String tmp = property.apply("java.io.tmpdir");
        if (tmp != null && !tmp.isEmpty()) {
            c.add(new Candidate(Kind.TEMP, join(tmp, sep, module + "-" + id.replaceAll("[^A-Za-z0-9._-]", "_")),
                    "java.io.tmpdir"));
        }
        return c;
    }

    private static String join(String folder, char sep, String name) {
        return folder + (folder.endsWith(String.valueOf(sep)) ? "" : String.valueOf(sep)) + name;
    }

    List<Candidate> candidates() {
        String id = posix ? String.valueOf(uid) : String.valueOf(System.getProperty("user.name"));
        return candidates(platform, System::getProperty, System::getenv, id);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Opening a candidate: its real path, created where missing, every component checked
    // ---------------------------------------------------------------------------------------------------------------

    /** The candidate's real path, made where missing and checked from the root down. */
    Path open(Candidate c) throws Unusable {
        try {
            if (c.kind == Kind.TEMP) return openInSharedFolder(c.path);
            if (c.kind == Kind.PRIVATE) return openPrivate(c.path);
            Path named = Paths.get(c.path).toAbsolutePath();
            Path existing = named;
            List<String> missing = new ArrayList<>();
            while (!Files.exists(existing)) {
                missing.add(0, existing.getFileName().toString());
                existing = existing.getParent();
                if (existing == null) throw new Unusable(NativeLoader.cannotBeMade(named), false);
            }
            Path real = existing.toRealPath();
            if (!Files.isDirectory(real, LinkOption.NOFOLLOW_LINKS)) {
                throw new Unusable(NativeLoader.notAFolder(real), false);
            }
            check(real, missing.isEmpty() ? real : null);
            Path root = real;
            for (String name : missing) {
                root = root.resolve(name);
                makeFolder(root);
            }
            if (!missing.isEmpty()) check(root, root);
            return root;
        } catch (IOException | RuntimeException e) {
            throw new Unusable(NativeLoader.cannotBeMade(e), false);
        }
    }

    /**
     * A folder of the user's own in a folder others may write: used only when the entry is the user's folder. A name
     * that vanishes or changes while it is checked counts as taken, like one that is someone else's: another
     * account is playing with it, and the loader goes on to a private folder.
     */
    private Path openInSharedFolder(String path) throws IOException, Unusable {
        Path named = Paths.get(path).toAbsolutePath();
        Path parent = named.getParent().toRealPath();
        check(parent, null);
        Path entry = parent.resolve(named.getFileName().toString());
        try {
            Files.createDirectory(entry, attributes(OWNER_ONLY));
        } catch (FileAlreadyExistsException e) {
            // Made before, by this user or by someone else: its own attributes tell, never what it leads to.
        }
        try {
            if (posix) {
                Map<String, Object> a = Files.readAttributes(entry, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
                int mode = (Integer) a.get("mode");
                if ((mode & S_IFMT) != S_IFDIR || (Integer) a.get("uid") != uid) {
                    throw new Unusable(NativeLoader.nameTaken(ownerName(entry)), true);
                }
                if ((mode & 077) != 0) Files.setPosixFilePermissions(entry, OWNER_ONLY);
            } else if (!Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS)) {
                throw new Unusable(NativeLoader.nameTaken(ownerName(entry)), true);
            }
            check(entry, entry);
        } catch (IOException e) {
            throw new Unusable(NativeLoader.nameChanged(e), true);
        } catch (Unusable u) {
            if (u.taken) throw u;
            throw new Unusable(u.getMessage(), true);
        }
        return entry;
    }

    /** The private folder to try next when {@code taken}'s name is someone else's: in the same folder. */
    Candidate privateCandidate(Candidate taken) {
        String parent = Paths.get(taken.path).toAbsolutePath().getParent().toString();
        return new Candidate(Kind.PRIVATE, parent, "a private folder in java.io.tmpdir for this VM alone");
    }

    /**
     * The start of a private folder's name. On POSIX systems the user's id, then (in {@link #openPrivate}) this VM's
     * process id, so that a later VM can tell the folders of VMs that ended without removing theirs (killed, say);
     * on Windows, where a folder's lock and its module tell instead, the module's name alone.
     */
    private String privatePrefix() {
        return posix ? Platform.MODULE + "-" + uid + "." : Platform.MODULE + "-";
    }

    /**
     * A fresh folder for this VM alone, removed once loaded from (on Linux) or when the VM exits. Windows cannot
     * remove a loaded module, and the VM never unloads it: there the folders that VMs which have ended left behind
     * go when the next one makes its own.
     */
    private Path openPrivate(String parentPath) throws IOException, Unusable {
        Path parent = Paths.get(parentPath).toAbsolutePath().toRealPath();
        check(parent, null);
        if (platform.windows) {
            removeLeftPrivateFolders(parent);
        } else {
            removePrivateFoldersOfEndedVms(parent);
        }
        String prefix = posix ? privatePrefix() + ownPid() + "." : privatePrefix();
        Path root = Files.createTempDirectory(parent, prefix, attributes(OWNER_ONLY));
        Runtime.getRuntime().addShutdownHook(new Thread(() -> removeTree(root)));
        check(root, root);
        return root;
    }

    /**
     * Removes the private folders that VMs of this user left in {@code parent} (a checked real path) when they ended
     * before removing them (killed, say): the user's own folders, never followed as links, whose process no longer
     * runs. Only a VM that makes a private folder looks, as only where the temporary name is taken are there any.
     */
    private void removePrivateFoldersOfEndedVms(Path parent) {
        if (!posix || !Files.isDirectory(Paths.get("/proc/self"))) return;
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(parent, privatePrefix() + "*")) {
            for (Path p : entries) {
                String[] parts = p.getFileName().toString().substring(privatePrefix().length()).split("\\.");
                if (parts.length != 2 || !parts[0].matches("[0-9]+")) continue;
                Map<String, Object> a = Files.readAttributes(p, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
                if (((Integer) a.get("mode") & S_IFMT) != S_IFDIR || (Integer) a.get("uid") != uid) continue;
                if (Files.exists(Paths.get("/proc", parts[0]))) continue;
                removeTree(p);
            }
        } catch (IOException | RuntimeException e) {
            // Left for a later start: nothing depends on it.
        }
    }

    /** This VM's process id, as the kernel names the process entry; 0 where there is none. */
    private static String ownPid() {
        try {
            return Files.readSymbolicLink(Paths.get("/proc/self")).getFileName().toString();
        } catch (IOException | RuntimeException e) {
            return "0";
        }
    }

    /**
     * Removes the private folders in {@code parent} whose VM has ended, where no process entry tells (Windows): the
     * user's own, each version folder's lock free (nobody is extracting or loading there) and its module removable
     * (no running process has it loaded). A folder without a module may be one that another VM is making; it stays.
     */
    private void removeLeftPrivateFolders(Path parent) {
        try (DirectoryStream<Path> folders = Files.newDirectoryStream(parent, privatePrefix() + "*")) {
            for (Path folder : folders) {
                // The names openPrivate gives there: the prefix, then createTempDirectory's number.
                String rest = folder.getFileName().toString().substring(privatePrefix().length());
                if (!rest.matches("[0-9]+") || !Files.isDirectory(folder, LinkOption.NOFOLLOW_LINKS)) {
                    continue;
                }
                try {
                    check(folder, folder);
                    if (unloadedModulesRemoved(folder)) removeTree(folder);
                } catch (Unusable | IOException e) {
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

    private void makeFolder(Path folder) throws IOException {
        try {
            Files.createDirectory(folder, attributes(OWNER_ONLY));
        } catch (FileAlreadyExistsException e) {
            // Another VM made it first; the check that follows decides whether it may be used.
        }
    }

    /**
     * Refuses {@code real} (a real path) unless every component from the root down passes: the user's, or above
     * {@code cacheRoot} root's too; writable by nobody else, except a sticky folder above the cache whose entry on
     * the way is the user's own. {@code cacheRoot} is the first folder of the cache, or null when {@code real} lies
     * above it.
     */
    void check(Path real, Path cacheRoot) throws IOException, Unusable {
        List<Path> chain = new ArrayList<>();
        for (Path p = real; p != null; p = p.getParent()) chain.add(0, p);
        for (int i = 0; i < chain.size(); i++) {
            Path p = chain.get(i);
            boolean inCache = cacheRoot != null && p.startsWith(cacheRoot);
            String why = posix ? posixRefusal(p, i + 1 < chain.size() ? chain.get(i + 1) : null, inCache)
                    : windowsRefusal(p, inCache);
            if (why != null) throw new Unusable(NativeLoader.refused(p, why), false);
        }
    }

    private String posixRefusal(Path p, Path next, boolean inCache) throws IOException {
        Map<String, Object> a = Files.readAttributes(p, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
        int mode = (Integer) a.get("mode");
        int owner = (Integer) a.get("uid");
        // Only a race can make a component of a real path a link; a link's target was never checked.
        if ((mode & S_IFMT) == S_IFLNK) return NativeLoader.becameLink();
        if (owner != uid && (inCache || owner != 0)) return NativeLoader.belongsTo(ownerName(p));
        boolean groupWrite = (mode & 020) != 0, othersWrite = (mode & 02) != 0;
        if (!groupWrite && !othersWrite) return null;
        if (!inCache && (mode & 01000) != 0) {
            // Sticky: others may add entries, but may rename or remove only their own.
            if (next == null) return null;
            int nextOwner = (Integer) Files.getAttribute(next, "unix:uid", LinkOption.NOFOLLOW_LINKS);
            if (nextOwner == uid) return null;
            return NativeLoader.entryNotYours(next.getFileName());
        }
        return othersWrite ? NativeLoader.othersMayWrite() : NativeLoader.groupMayWrite();
    }

    private String windowsRefusal(Path p, boolean inCache) throws IOException {
        AclFileAttributeView view = Files.getFileAttributeView(p, AclFileAttributeView.class,
                LinkOption.NOFOLLOW_LINKS);
        if (view == null) return null;
        if (Files.isSymbolicLink(p)) return NativeLoader.becameLink();
        return windowsRefusal(view.getOwner().getName(), view.getAcl(), user, inCache);
    }

    /** Principals that may change anything on a Windows machine anyway. */
    private static final Set<String> WINDOWS_TRUSTED = new HashSet<>(Arrays.asList("nt authority\\system",
            "builtin\\administrators", "nt service\\trustedinstaller"));
    /** Rights that let a principal change a folder's entries, or the folder, or who may. */
    private static final Set<AclEntryPermission> CHANGES_ENTRIES = EnumSet.of(AclEntryPermission.DELETE,
            AclEntryPermission.DELETE_CHILD, AclEntryPermission.WRITE_ACL, AclEntryPermission.WRITE_OWNER);
    private static final Set<AclEntryPermission> WRITES = EnumSet.of(AclEntryPermission.WRITE_DATA,
            AclEntryPermission.APPEND_DATA);

    /**
     * Why a Windows folder with this owner and ACL may not be on the cache's path of {@code me}, or null. Inside the
     * cache the user owns every folder and nobody but SYSTEM and the Administrators may write or delete; above it the
     * owner may be those too, and others may add entries (every user may make folders in a drive's root) but
     * neither delete nor rename one, nor change who may. Deny entries are not counted: the check only grows
     * stricter without them. Entries only inherited by what will be made are not this folder's.
     */
    static String windowsRefusal(String owner, List<AclEntry> acl, String me, boolean inCache) {
        boolean ownerMine = owner.equalsIgnoreCase(me);
        if (!ownerMine && (inCache || !WINDOWS_TRUSTED.contains(owner.toLowerCase(Locale.ROOT)))) {
            return NativeLoader.belongsTo(owner);
        }
        for (AclEntry e : acl) {
            if (e.type() != AclEntryType.ALLOW || e.flags().contains(AclEntryFlag.INHERIT_ONLY)) continue;
            String who = e.principal().getName();
            if (who.equalsIgnoreCase(me) || WINDOWS_TRUSTED.contains(who.toLowerCase(Locale.ROOT))) continue;
            Set<AclEntryPermission> granted = EnumSet.noneOf(AclEntryPermission.class);
            granted.addAll(e.permissions());
            granted.retainAll(CHANGES_ENTRIES);
            if (inCache) {
                Set<AclEntryPermission> writes = EnumSet.copyOf(WRITES);
                writes.retainAll(e.permissions());
                granted.addAll(writes);
            }
            if (!granted.isEmpty()) return NativeLoader.mayChange(who);
        }
        return null;
    }

    private String ownerName(Path p) {
        try {
            return Files.getOwner(p, LinkOption.NOFOLLOW_LINKS).getName();
        } catch (IOException | RuntimeException e) {
            return "another account";
        }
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
     * of the NEEDED name leads to the library and the module's RUNPATH finds it. Windows takes the DLL already loaded under the imported name for
     * the module's import, so the module stays in the version folder.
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
    void loadBundled(Path root, JarIndex index, String linkTarget, Loader loader) throws IOException, Unusable {
        String hash = index.hash(platform);
        Path versionFolder = root.resolve(index.version + "-" + hash.substring(0, 16));
        byte[][] bytes = {null};
        underLock(root, versionFolder, () -> {
            removeLeftovers(versionFolder);
            for (Step step : cacheSteps(platform, versionFolder.toString(), linkTarget)) {
                Path path = Paths.get(step.path);
                if (!path.getParent().equals(versionFolder)) {
                    makeFolder(path.getParent());
                    check(path.getParent(), root);
                }
                if (step.link) {
                    link(path, Paths.get(step.target));
                    continue;
                }
                if (!holds(path, hash)) {
                    if (bytes[0] == null) bytes[0] = index.bytes(platform);
                    write(path, bytes[0]);
                    if (!holds(path, hash)) throw NativeLoader.cachedModuleChanged(path);
                }
                if (loader.load(path)) continue;
                Path copy = copyForThisLoader(path, bytes[0] != null ? bytes[0] : index.bytes(platform), hash);
                try {
                    if (!loader.load(copy)) throw NativeLoader.copyHeldElsewhere(copy);
                } finally {
                    // Linux keeps a loaded library mapped after its name is gone; Windows cannot remove a
                    // loaded one, so there it goes when the VM exits.
                    if (platform.windows) copy.toFile().deleteOnExit();
                    else Files.deleteIfExists(copy);
                }
            }
        });
        removeUnused(root, versionFolder);
    }

    /**
     * The loopback library the class path carries at {@code resource}, in a folder of the cache named by its
     * SHA-256, written and checked as the module is; its path, for the loader to load.
     */
    Path extractLoopback(Path root, String resource) throws IOException, Unusable {
        byte[] bytes = resourceBytes(resource);
        if (bytes == null) throw NativeLoader.loopbackMissing(resource);
        String hash = JarIndex.sha256(bytes);
        Path folder = root.resolve("loopback-" + hash.substring(0, 16));
        Path file = folder.resolve(platform.libraryFile());
        underLock(root, folder, () -> {
            if (!holds(file, hash)) {
                write(file, bytes);
                if (!holds(file, hash)) throw NativeLoader.cachedModuleChanged(file);
            }
        });
        return file;
    }

    /** The resource's bytes from the class loaders that may see the loopback jar, or null when none has it. */
    private static byte[] resourceBytes(String resource) throws IOException {
        ClassLoader[] loaders = {Thread.currentThread().getContextClassLoader(), TrustedCache.class.getClassLoader(),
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

    /** What is done in a folder of the cache while holding its lock. */
    private interface Locked {
        void run() throws IOException, Unusable;
    }

    /**
     * Runs {@code action} holding the lock of {@code folder} (made where missing, checked), then marks the folder in
     * use by this VM for as long as it runs. A folder that another VM removed as unused while this one waited for
     * its lock is made again.
     */
    private void underLock(Path root, Path folder, Locked action) throws IOException, Unusable {
        Path lockPath = folder.resolve(".lock");
        for (int attempt = 1; ; attempt++) {
            makeFolder(folder);
            check(folder, root);
            try (FileChannel lockFile = FileChannel.open(lockPath, options(StandardOpenOption.CREATE,
                    StandardOpenOption.WRITE), attributes(OWNER_READ_WRITE))) {
                FileLock lock = lock(lockFile, lockPath, LOCK_TIMEOUT_MILLIS);
                try {
                    if (!Files.exists(lockPath, LinkOption.NOFOLLOW_LINKS) && attempt < 3) continue;
                    action.run();
                    markInUse(folder);
                    return;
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
                        StandardOpenOption.WRITE), attributes(OWNER_READ_WRITE));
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
                    removeTree(p);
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
                if (p.equals(keep) || !name.matches(CACHE_FOLDER_NAME) || !Files.isDirectory(p, LinkOption.NOFOLLOW_LINKS)) {
                    continue;
                }
                removeIfUnused(p);
            }
        } catch (IOException | RuntimeException e) {
            // Left for a later start.
        }
    }

    private void removeIfUnused(Path folder) throws IOException {
        Path lockPath = folder.resolve(".lock"), marker = folder.resolve(".in-use");
        // Only a folder the loader made has its lock file: anything else in a named folder is the user's.
        if (!Files.isRegularFile(lockPath, LinkOption.NOFOLLOW_LINKS)) return;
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
                removeTree(folder);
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
            if (System.nanoTime() - deadline >= 0) throw NativeLoader.lockTimeout(lockPath, timeoutMillis / 1000);
            try {
                Thread.sleep(20);
            } catch (InterruptedException ie) {
                Thread.currentThread().interrupt();
                throw NativeLoader.lockInterrupted(lockPath);
            }
        }
    }

    /**
     * Whether {@code file} is a regular file of the user's that only the user may write and that holds the module
     * with the given SHA-256, read without following a link.
     */
    private boolean holds(Path file, String hash) throws IOException {
        if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) return false;
        if (posix) {
            Map<String, Object> a = Files.readAttributes(file, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
            if ((Integer) a.get("uid") != uid || ((Integer) a.get("mode") & 022) != 0) return false;
        }
        return JarIndex.sha256(readNoFollow(file)).equals(hash);
    }

    private static byte[] readNoFollow(Path file) throws IOException {
        try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ, LinkOption.NOFOLLOW_LINKS)) {
            long size = in.size();
            if (size > Integer.MAX_VALUE - 8) throw new IOException(file + " is too large for a module");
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
        Path copy = Files.createTempFile(shared.getParent(), "." + name + "-", "", attributes(OWNER_READ_WRITE));
        boolean made = false;
        try {
            writeInto(copy, bytes);
            if (!holds(copy, hash)) throw NativeLoader.cachedModuleChanged(copy);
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
        Files.createFile(tmp, attributes(OWNER_READ_WRITE));
        try {
            writeInto(tmp, bytes);
            moveIntoPlace(tmp, target);
        } finally {
            Files.deleteIfExists(tmp);
        }
    }

    private static void writeInto(Path file, byte[] bytes) throws IOException {
        try (FileChannel out = FileChannel.open(file, StandardOpenOption.WRITE, LinkOption.NOFOLLOW_LINKS)) {
            ByteBuffer b = ByteBuffer.wrap(bytes);
            while (b.hasRemaining()) out.write(b);
            out.force(true);
        }
    }

    /** Leaves {@code link} leading to {@code target}; a link leading elsewhere is replaced in one step. */
    private void link(Path link, Path target) throws IOException {
        if (Files.isSymbolicLink(link) && Files.readSymbolicLink(link).equals(target)) return;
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
            throw new IOException(NativeLoader.noAtomicMove(to.getParent()), e);
        }
    }

    private static Set<java.nio.file.OpenOption> options(StandardOpenOption... o) {
        Set<java.nio.file.OpenOption> all = new HashSet<>(Arrays.asList(o));
        all.add(LinkOption.NOFOLLOW_LINKS);
        return all;
    }

    private FileAttribute<?>[] attributes(Set<PosixFilePermission> perms) {
        return posix ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(perms)} : new FileAttribute<?>[0];
    }

    static void removeTree(Path root) {
        try {
            Files.walkFileTree(root, new SimpleFileVisitor<Path>() {
                @Override
                public FileVisitResult visitFile(Path file, BasicFileAttributes attrs) throws IOException {
                    Files.deleteIfExists(file);
                    return FileVisitResult.CONTINUE;
                }

                @Override
                public FileVisitResult postVisitDirectory(Path dir, IOException e) throws IOException {
                    Files.deleteIfExists(dir);
                    return FileVisitResult.CONTINUE;
                }
            });
        } catch (IOException | RuntimeException e) {
            // Nothing more can be done while the VM exits.
        }
    }

    /** The numeric id of the user the VM runs as: the owner of its own process entry, else of a new file's. */
    private static int currentUid() {
        try {
            Path self = Paths.get("/proc/self");
            if (Files.exists(self)) return (Integer) Files.getAttribute(self, "unix:uid");
            Path probe = Files.createTempFile(Platform.MODULE, ".uid");
            try {
                return (Integer) Files.getAttribute(probe, "unix:uid");
            } finally {
                Files.deleteIfExists(probe);
            }
        } catch (IOException | RuntimeException e) {
            throw NativeLoader.noUser(e);
        }
    }

    private static String currentWindowsUser() {
        try {
            return Paths.get("").getFileSystem().getUserPrincipalLookupService()
                    .lookupPrincipalByName(System.getProperty("user.name")).getName();
        } catch (IOException | RuntimeException e) {
            throw NativeLoader.noUser(e);
        }
    }
}
