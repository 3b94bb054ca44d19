package com.zelvane.connect;

import java.io.IOException;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.FileVisitResult;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.SimpleFileVisitor;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryFlag;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Deque;
import java.util.EnumSet;
import java.util.HashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Set;

/**
 * Whether a folder is one nobody else can change, by the POSIX rules (owners and modes) or the Windows ones (owners
 * and ACLs), and the cache folders opened by those rules: walked from the root as given, made where missing, every
 * component of the real path checked.
 *
 * <p>A folder passes when every component of its real path is the user's or root's and writable by nobody else; a
 * sticky folder above the cache that others may write passes only where the entry below it is the user's own. A link
 * on the way counts only where it stands in a folder that passes, and is the user's or root's. From
 * then on only that path is used: for the lock, the writes, the hash check and the load. As no other account can
 * change any component of it, the path the VM resolves again when it loads the module (it makes the name canonical,
 * resolving links, and the system's loader then opens that name) leads to the file that was checked.
 */
final class TrustedFolder {
    /** A candidate that cannot hold the cache, and why; a taken temporary name sends the loader to a private one. */
    static final class Unusable extends Exception {
        private static final long serialVersionUID = 1L;
        final boolean taken;

        Unusable(String why, boolean taken) {
            super(why, null, false, false);
            this.taken = taken;
        }
    }

    static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    static final Set<PosixFilePermission> OWNER_READ_WRITE = PosixFilePermissions.fromString("rw-------");
    private static final int S_IFMT = 0170000, S_IFLNK = 0120000, S_IFDIR = 0040000, S_IFREG = 0100000;

    /** Whether the file system has POSIX owners and modes; else Windows' owners and ACLs. */
    final boolean posix;
    private final int uid;
    private final String user;

    TrustedFolder() {
        this.posix = Paths.get("").getFileSystem().supportedFileAttributeViews().contains("posix");
        this.uid = posix ? currentUid() : -1;
        this.user = posix ? null : currentWindowsUser();
    }

    /** What names the user in the temporary folder's cache: the numeric id; the user's name on Windows. */
    String userId() {
        return posix ? String.valueOf(uid) : String.valueOf(System.getProperty("user.name"));
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Opening a candidate: its real path, created where missing, every component checked
    // ---------------------------------------------------------------------------------------------------------------

    /** The candidate's real path, made where missing and checked from the root down. */
    Path open(CacheFolder c) throws Unusable {
        try {
            if (c.kind == CacheFolder.Kind.TEMP) return openInSharedFolder(c.path);
            if (c.kind == CacheFolder.Kind.PRIVATE) return openPrivate(c.path);
            Path root = posix ? walk(Paths.get(c.path).toAbsolutePath(), true) : openByRealPath(c.path);
            check(root, root);
            return root;
        } catch (IOException | RuntimeException e) {
            throw new Unusable(LoaderMessages.cannotBeMade(e), false);
        }
    }

    /** Windows: the real path of the part that exists, the rest made below it. */
    private Path openByRealPath(String path) throws IOException, Unusable {
        Path named = Paths.get(path).toAbsolutePath();
        Path existing = named;
        List<String> missing = new ArrayList<>();
        while (!Files.exists(existing)) {
            missing.add(0, existing.getFileName().toString());
            existing = existing.getParent();
            if (existing == null) throw new Unusable(LoaderMessages.cannotBeMade(named), false);
        }
        Path real = existing.toRealPath();
        if (!Files.isDirectory(real, LinkOption.NOFOLLOW_LINKS)) {
            throw new Unusable(LoaderMessages.notAFolder(real), false);
        }
        check(real, missing.isEmpty() ? real : null);
        for (String name : missing) {
            real = real.resolve(name);
            makeFolder(real);
        }
        return real;
    }

    /** As many links as the system itself follows in one lookup. */
    private static final int LINKS_MAX = 40;

    /**
     * The real path of {@code given} (absolute), walked from the root one name at a time as it is given: each
     * folder on the way judged with the entry below it, each link judged where it stands (in a folder nobody else
     * may change, the user's or root's) before what it leads to is walked in turn; missing folders made where
     * {@code make}, each in a folder that passed. Resolving the whole path first would check only where it leads,
     * and another account's link in a folder it may write (a name in {@code /tmp}) would steer the cache into any
     * folder of the user's.
     */
    private Path walk(Path given, boolean make) throws IOException, Unusable {
        Deque<String> rest = new ArrayDeque<>();
        for (Path name : given) rest.addLast(name.toString());
        Path top = given.getRoot();
        Path at = top;
        int links = 0;
        while (!rest.isEmpty()) {
            String name = rest.removeFirst();
            if (name.equals(".")) continue;
            if (name.equals("..")) {
                if (at.getParent() != null) at = at.getParent();
                continue;
            }
            Path next = at.resolve(name);
            Map<String, Object> a;
            try {
                a = Files.readAttributes(next, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
            } catch (NoSuchFileException e) {
                if (!make) throw e;
                String why = posixRefusal(at, null, false);
                if (why != null) throw new Unusable(LoaderMessages.refused(at, why), false);
                makeFolder(next);
                a = Files.readAttributes(next, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
            }
            String why = posixRefusal(at, next, false);
            if (why != null) throw new Unusable(LoaderMessages.refused(at, why), false);
            int type = (Integer) a.get("mode") & S_IFMT;
            if (type == S_IFLNK) {
                int owner = (Integer) a.get("uid");
                if (owner != uid && owner != 0) {
                    throw new Unusable(LoaderMessages.refused(next, LoaderMessages.linkOf(ownerName(next))), false);
                }
                if (++links > LINKS_MAX) throw new Unusable(LoaderMessages.refused(next, LoaderMessages.TOO_MANY_LINKS),
                        false);
                Path target = Files.readSymbolicLink(next);
                List<String> names = new ArrayList<>();
                for (Path t : target) names.add(t.toString());
                for (int i = names.size() - 1; i >= 0; i--) rest.addFirst(names.get(i));
                if (target.isAbsolute()) at = top;
                continue;
            }
            if (type != S_IFDIR) throw new Unusable(LoaderMessages.notAFolder(next), false);
            at = next;
        }
        return at;
    }

    /**
     * A folder of the user's own in a folder others may write: used only when the entry is the user's folder. A name
     * that vanishes or changes while it is checked counts as taken, like one that is someone else's: another
     * account is playing with it, and the loader goes on to a private folder.
     */
    private Path openInSharedFolder(String path) throws IOException, Unusable {
        Path named = Paths.get(path).toAbsolutePath();
        Path parent = realFolder(named.getParent());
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
                    throw new Unusable(LoaderMessages.nameTaken(ownerName(entry)), true);
                }
                if ((mode & 077) != 0) Files.setPosixFilePermissions(entry, OWNER_ONLY);
            } else if (!Files.isDirectory(entry, LinkOption.NOFOLLOW_LINKS)) {
                throw new Unusable(LoaderMessages.nameTaken(ownerName(entry)), true);
            }
            check(entry, entry);
        } catch (IOException e) {
            throw new Unusable(LoaderMessages.nameChanged(e), true);
        } catch (Unusable u) {
            if (u.taken) throw u;
            throw new Unusable(u.getMessage(), true);
        }
        return entry;
    }

    /** The real path of {@code folder}, walked as given where there are links to judge (POSIX); none is made. */
    private Path realFolder(Path folder) throws IOException, Unusable {
        return posix ? walk(folder, false) : folder.toRealPath();
    }

    /**
     * The start of a private folder's name. On POSIX systems the user's id, then (in {@link #openPrivate}) this VM's
     * process id, so that a later VM can tell the folders of VMs that ended without removing theirs (killed, say);
     * on Windows, where a folder's lock and its module tell instead, the module's name alone.
     */
    String privatePrefix() {
        return posix ? Platform.MODULE + "-" + uid + "." : Platform.MODULE + "-";
    }

    /**
     * A fresh folder for this VM alone, removed once loaded from (on Linux) or when the VM exits. Windows cannot
     * remove a loaded module, and the VM never unloads it: there the folders that VMs which have ended left behind
     * go when the next one makes its own ({@link CacheSweep#removeEndedPrivateFolders}).
     */
    private Path openPrivate(String parentPath) throws IOException, Unusable {
        Path parent = realFolder(Paths.get(parentPath).toAbsolutePath());
        check(parent, null);
        String prefix = posix ? privatePrefix() + ownPid() + "." : privatePrefix();
        Path root = Files.createTempDirectory(parent, prefix, attributes(OWNER_ONLY));
        Runtime.getRuntime().addShutdownHook(new Thread(() -> removeTree(root)));
        check(root, root);
        return root;
    }

    /** This VM's process id, as the kernel names the process entry; 0 where there is none. */
    private static String ownPid() {
        try {
            return Files.readSymbolicLink(Paths.get("/proc/self")).getFileName().toString();
        } catch (IOException | RuntimeException e) {
            return "0";
        }
    }

    void makeFolder(Path folder) throws IOException {
        try {
            Files.createDirectory(folder, attributes(OWNER_ONLY));
        } catch (FileAlreadyExistsException e) {
            // Another VM made it first; the check that follows decides whether it may be used.
        }
    }

    /** Whether {@code p}, read without following a link, is a folder of the user's own (POSIX). */
    boolean ownFolder(Path p) throws IOException {
        Map<String, Object> a = Files.readAttributes(p, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
        return ((Integer) a.get("mode") & S_IFMT) == S_IFDIR && (Integer) a.get("uid") == uid;
    }

    /**
     * Whether {@code file} is a regular file of the user's (or root's) that nobody else may write, read without
     * following a link.
     */
    boolean ownsAlone(Path file) throws IOException {
        if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) return false;
        if (!posix) return true;
        Map<String, Object> a = Files.readAttributes(file, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
        int owner = (Integer) a.get("uid");
        return (owner == uid || owner == 0) && ((Integer) a.get("mode") & 022) == 0;
    }

    /** Whether {@code file}, read without following a link, is a regular file of the user's own (POSIX). */
    boolean ownFile(Path file) throws IOException {
        Map<String, Object> a;
        try {
            a = Files.readAttributes(file, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            return false;
        }
        return ((Integer) a.get("mode") & S_IFMT) == S_IFREG && (Integer) a.get("uid") == uid;
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The rules
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * Refuses {@code real} (a real path) unless every component from the root down passes: the user's or root's;
     * writable by nobody else, except a sticky folder above the cache whose entry on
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
            if (why != null) throw new Unusable(LoaderMessages.refused(p, why), false);
        }
    }

    private String posixRefusal(Path p, Path next, boolean inCache) throws IOException {
        Map<String, Object> a = Files.readAttributes(p, "unix:mode,uid", LinkOption.NOFOLLOW_LINKS);
        int mode = (Integer) a.get("mode");
        int owner = (Integer) a.get("uid");
        // Only a race can make a component of a real path a link; a link's target was never checked.
        if ((mode & S_IFMT) == S_IFLNK) return LoaderMessages.BECAME_LINK;
        // Root's folders pass inside the cache too: a cache filled by root in an image is read where it cannot be
        // written, and root may change the user's files anyway.
        if (owner != uid && owner != 0) return LoaderMessages.belongsTo(ownerName(p));
        boolean groupWrite = (mode & 020) != 0, othersWrite = (mode & 02) != 0;
        if (!groupWrite && !othersWrite) return null;
        if (!inCache && (mode & 01000) != 0) {
            // Sticky: others may add entries, but may rename or remove only their own.
            if (next == null) return null;
            int nextOwner = (Integer) Files.getAttribute(next, "unix:uid", LinkOption.NOFOLLOW_LINKS);
            if (nextOwner == uid) return null;
            return LoaderMessages.entryNotYours(next.getFileName());
        }
        return othersWrite ? LoaderMessages.OTHERS_MAY_WRITE : LoaderMessages.GROUP_MAY_WRITE;
    }

    private String windowsRefusal(Path p, boolean inCache) throws IOException {
        AclFileAttributeView view = Files.getFileAttributeView(p, AclFileAttributeView.class,
                LinkOption.NOFOLLOW_LINKS);
        if (view == null) return null;
        if (Files.isSymbolicLink(p)) return LoaderMessages.BECAME_LINK;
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
            return LoaderMessages.belongsTo(owner);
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
            if (!granted.isEmpty()) return LoaderMessages.mayChange(who);
        }
        return null;
    }

    private String ownerName(Path p) {
        try {
            return Files.getOwner(p, LinkOption.NOFOLLOW_LINKS).getName();
        } catch (IOException | RuntimeException e) {
            return LoaderMessages.ANOTHER_ACCOUNT;
        }
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Files and folders of the user's alone
    // ---------------------------------------------------------------------------------------------------------------

    /** The attributes that make a new file or folder the user's alone, where the file system has modes. */
    FileAttribute<?>[] attributes(Set<PosixFilePermission> perms) {
        return posix ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(perms)} : new FileAttribute<?>[0];
    }

    /** Removes a folder the loader made, with everything in it, as far as it can. */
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
            throw LoaderMessages.noUser(e);
        }
    }

    private static String currentWindowsUser() {
        try {
            return Paths.get("").getFileSystem().getUserPrincipalLookupService()
                    .lookupPrincipalByName(System.getProperty("user.name")).getName();
        } catch (IOException | RuntimeException e) {
            throw LoaderMessages.noUser(e);
        }
    }
}
