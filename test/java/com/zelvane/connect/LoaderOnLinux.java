package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.*;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.zelvane.connect.testing.ChildVm;
import com.zelvane.connect.testing.HoldLock;
import com.zelvane.connect.testing.LoadProbe;
import com.zelvane.connect.testing.MapFailProbe;
import com.zelvane.connect.testing.Mounts;
import com.zelvane.connect.testing.SeamProbe;
import com.zelvane.connect.testing.TwoLoaders;
import com.zelvane.connect.testing.VmComplaints;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.concurrent.TimeUnit;
import java.util.jar.JarFile;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The loader as users meet it: child VMs (started with this VM's flags, -Xcheck:jni among them) with the complete
 * jar on their class path, an empty java.library.path and a cache folder of the test's own.
 */
class LoaderOnLinux {
    private static final Path JAR = Path.of(System.getProperty("zv.test.jar"));
    private static final Path VARIANTS = Path.of(System.getProperty("zv.test.variants"));
    private static final Path LOOPBACK = Path.of(System.getProperty("zv.test.loopback"));
    private static final Path STANDIN_DIR = Path.of(System.getProperty("zv.test.standin"));
    private static final Path MODULE = Path.of(System.getProperty("zv.test.module"));
    private static final String FOREIGN = System.getProperty("zv.test.foreign", "");
    private static final Path FOREIGN_CODE = Path.of(System.getProperty("zv.test.foreign.code"));
    /** The agent that calls a probe's atLoad as System.load is entered (test/loader/load_moment.cpp). */
    private static final Path LOAD_MOMENT = Path.of(System.getProperty("zv.test.load.moment"));
    private static final String LOOPBACK_VERSION = "VERSION=zvloopback 1.0.0";

    @TempDir
    Path work;
    Path cache;
    Path emptyLibraryPath;

    @BeforeEach
    void folders() throws IOException {
        cache = work.resolve("cache");
        emptyLibraryPath = Files.createDirectory(work.resolve("no-modules-here"));
    }

    // ---- extraction and the cache ---------------------------------------------------------------------------------

    @Test
    void manyVmsStartingAtOnceOnAnEmptyCacheAllLoadOneCopy() throws Exception {
        int vms = 6;
        Path rendezvous = Files.createDirectory(work.resolve("rendezvous"));
        List<Process> started = new ArrayList<>();
        try {
            for (int i = 0; i < vms; i++) {
                // Half find the library on LD_LIBRARY_PATH, half name one without the SONAME, which takes a folder
                // with a link: both kinds of folder are extracted at once.
                List<String> args = i % 2 == 0 ? List.of()
                        : List.of("-Dzv.connect.library=" + VARIANTS.resolve("libzvloopback-nosoname.so"));
                Map<String, String> env = i % 2 == 0 ? Map.of("LD_LIBRARY_PATH", LOOPBACK.getParent().toString())
                        : noLibraryPath();
                started.add(ChildVm.start(ChildVm.command(childArgs(args), LoadProbe.class, "await",
                        rendezvous.toString()), env));
            }
            for (int i = 0; i < 24000 && countReady(rendezvous) < vms; i++) {
                if (started.stream().anyMatch(p -> !p.isAlive())) break;
                Thread.sleep(5);
            }
            Files.createFile(rendezvous.resolve("go"));
            for (Process p : started) {
                ChildVm.Result r = ChildVm.finish(p);
                assertLoaded(r);
            }
        } finally {
            for (Process p : started) p.destroyForcibly();
        }
        Path versionFolder = onlyVersionFolder();
        try (Stream<Path> all = Files.walk(versionFolder)) {
            List<String> names = all.map(p -> versionFolder.relativize(p).toString()).sorted().collect(Collectors.toList());
            assertEquals(2, names.stream().filter(n -> n.endsWith("libzvJniConnect.so")).count(), names.toString());
            assertTrue(names.stream().noneMatch(n -> n.endsWith(".tmp")), names.toString());
        }
        assertEquals("rwx------", permissions(cache));
        assertEquals("rwx------", permissions(versionFolder));
        assertEquals("rw-------", permissions(versionFolder.resolve("libzvJniConnect.so")));
        assertEquals(bundledHash(), sha256(versionFolder.resolve("libzvJniConnect.so")));
    }

    @Test
    void aSecondRunReusesTheCachedFile() throws Exception {
        assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
        Path module = onlyVersionFolder().resolve("libzvJniConnect.so");
        Object inode = Files.getAttribute(module, "unix:ino");
        assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
        assertEquals(inode, Files.getAttribute(module, "unix:ino"));
    }

    /** Ways another user, or an accident, may have changed the cached module; none of them is ever loaded. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"other bytes", "another real library", "truncated", "grown past what can be read whole",
        "writable by others", "writable by its group", "a link", "another user's"})
    void aTamperedCachedModuleIsReplacedNotLoaded(String tampering) throws Exception {
        assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
        Path module = onlyVersionFolder().resolve("libzvJniConnect.so");
        byte[] good = Files.readAllBytes(module);
        switch (tampering) {
            case "other bytes":
                Files.write(module, "not a module".getBytes(StandardCharsets.US_ASCII));
                break;
            case "another real library":
                Files.copy(LOOPBACK, module, java.nio.file.StandardCopyOption.REPLACE_EXISTING);
                break;
            case "truncated":
                Files.write(module, java.util.Arrays.copyOf(good, good.length / 2));
                break;
            case "grown past what can be read whole":
                // A sparse file: 2 GiB long, no room taken on the disk.
                try (java.io.RandomAccessFile f = new java.io.RandomAccessFile(module.toFile(), "rw")) {
                    f.setLength(Integer.MAX_VALUE);
                }
                break;
            case "writable by others":
                Files.setPosixFilePermissions(module, PosixFilePermissions.fromString("rw-rw-rw-"));
                break;
            case "writable by its group":
                Files.setPosixFilePermissions(module, PosixFilePermissions.fromString("rw-rw----"));
                break;
            case "another user's":
                giveToAnotherUser(module);
                break;
            case "a link":
                Path elsewhere = Files.write(work.resolve("elsewhere.so"), good);
                Files.delete(module);
                Files.createSymbolicLink(module, elsewhere);
                break;
            default:
                fail(tampering);
        }
        ChildVm.Result r = runProbe(List.of(), loopbackOnLibraryPath());
        assertLoaded(r);
        String mapped = mappedModule(r);
        assertEquals(module.toRealPath().toString(), mapped, "the module loaded is the one in its place");
        assertFalse(Files.isSymbolicLink(module));
        assertEquals("rw-------", permissions(module));
        assertEquals(Files.getOwner(cache), Files.getOwner(module, java.nio.file.LinkOption.NOFOLLOW_LINKS));
        assertEquals(bundledHash(), sha256(module), "the file in place holds the jar's module again");
    }

    /**
     * A link in the place of one of the loader's own files in the version folder, leading out of the cache: never
     * followed, nothing made where it leads. Without its lock the folder cannot be used, and says so; the marks are
     * only advice, and the load goes on without them.
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource({".lock, false", ".in-use, true", CacheSweep.MADE_BY_LOADER + ", true"})
    void aLinkInPlaceOfTheLoadersOwnFileIsNeverFollowed(String name, boolean loads) throws Exception {
        assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
        Path file = onlyVersionFolder().resolve(name);
        Path target = work.resolve("made-through-the-link");
        Files.delete(file);
        Files.createSymbolicLink(file, target);
        ChildVm.Result r = runProbe(List.of(), loopbackOnLibraryPath());
        assertFalse(Files.exists(target, java.nio.file.LinkOption.NOFOLLOW_LINKS), "made through the link: " + r.text());
        if (loads) {
            assertLoaded(r);
        } else {
            assertTrue(failure(r).startsWith("zvJniConnect: the cache folder " + cache + " named by zv.connect.cache "
                    + "cannot be used: it cannot be written: "), r.text());
        }
    }

    /**
     * A folder on the way that someone else may write: they could put another module in place. Every level of the
     * cache, the library's own folder included, for others, for the group and with the sticky bit (which lets others
     * add entries: allowed only above the cache, where the entry on the way is the user's own).
     */
    @ParameterizedTest(name = "{0}: {1}")
    @CsvSource({
        "the cache folder,            rwxrwxrwx", "the cache folder,            rwxrwx---",
        "the cache folder,            rwxrwxrwt", "the version folder,          rwxrwxrwx",
        "the version folder,          rwxrwx---", "the version folder,          rwxrwxrwt",
        "the library folder,         rwxrwxrwx", "the library folder,         rwxrwx---",
        "the library folder,         rwxrwxrwt", "a folder above the cache,    rwxrwxrwx",
        "a folder above the cache,    rwxrwxr-x", "a folder above the cache,    rwxrwxrwt",
        "the version folder,          another account", "a folder above the cache, another account"})
    void aFolderOthersMayWriteIsRefused(String which, String mode) throws Exception {
        Path above = Files.createDirectory(work.resolve("shared"));
        cache = above.resolve("cache");
        // A library without the SONAME takes a folder of its own, with a link to it.
        Path library = VARIANTS.resolve("libzvloopback-nosoname.so");
        List<String> args = List.of("-Dzv.connect.library=" + library);
        assertLoaded(runProbe(args, noLibraryPath()));
        Path open = which.equals("the cache folder") ? cache : which.equals("a folder above the cache") ? above
                : which.equals("the version folder") ? onlyVersionFolder()
                : Path.of(mappedModuleAfter(args)).getParent();
        String why;
        if (mode.equals("another account")) {
            why = "it belongs to " + giveToAnotherUser(open);
        } else {
            Files.setPosixFilePermissions(open, PosixFilePermissions.fromString(mode.replace('t', 'x')));
            if (mode.endsWith("t")) chmod("+t", open);
            boolean sticky = mode.endsWith("t") && open.equals(above);
            why = sticky ? "others may write to it, and cache in it is not yours"
                    : mode.charAt(7) == 'w' ? "others may write to it" : "its group may write to it";
            if (sticky) giveToAnotherUser(cache);
        }
        ChildVm.Result r = runProbe(args, noLibraryPath());
        String failure = failure(r);
        assertTrue(failure.startsWith("zvJniConnect: the cache folder " + cache + " named by zv.connect.cache cannot"
                + " be used: " + open.toRealPath() + " is refused: " + why + "; "), failure);
        assertTrue(r.text().lines().noneMatch(l -> l.startsWith("MAPPED=") && l.contains("zvJniConnect")), r.text());
    }

    /** The module a fresh VM with {@code args} maps, loaded from the cache as it is. */
    private String mappedModuleAfter(List<String> args) throws Exception {
        ChildVm.Result r = runProbe(args, noLibraryPath());
        assertLoaded(r);
        return mappedModule(r);
    }

    private static void chmod(String mode, Path p) throws Exception {
        Process c = new ProcessBuilder("chmod", mode, p.toString()).inheritIO().start();
        assertTrue(c.waitFor(60, TimeUnit.SECONDS) && c.exitValue() == 0, "chmod " + mode + " " + p);
    }

    /** A named cache is used or refused, never passed over; the defaults are passed over one by one. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"a file", "a folder that cannot be made", "links in a loop", "no default can be used"})
    void aCacheFolderThatCannotBeUsedSaysWhy(String kind) throws Exception {
        List<String> args = new ArrayList<>();
        Map<String, String> env = new HashMap<>(loopbackOnLibraryPath());
        String expected;
        switch (kind) {
            case "a file": {
                Files.createFile(cache);
                expected = "the cache folder " + cache + " named by zv.connect.cache cannot be used: " + cache
                        + " is not a folder; ";
                break;
            }
            case "links in a loop": {
                Path other = work.resolve("other");
                Files.createSymbolicLink(cache, other);
                Files.createSymbolicLink(other, cache);
                // The system's own limit: the 41st link on the way, here the named one again.
                expected = "the cache folder " + cache + " named by zv.connect.cache cannot be used: "
                        + work.toRealPath().resolve("cache") + " is refused: too many links lead on from it; ";
                break;
            }
            case "a folder that cannot be made": {
                // Nobody, root included, makes folders in the kernel's process table.
                cache = Path.of("/proc/zv-no-such-process/cache");
                expected = "the cache folder " + cache + " named by zv.connect.cache cannot be used: it cannot be "
                        + "made: ";
                break;
            }
            default: {
                Path open = Files.createDirectory(work.resolve("open"));
                Files.setPosixFilePermissions(open, PosixFilePermissions.fromString("rwxrwxrwx"));
                args.addAll(List.of("-Duser.home=" + open, "-Djava.io.tmpdir=" + open));
                env.put("XDG_CACHE_HOME", null);
                String uid = String.valueOf(Files.getAttribute(Path.of("/proc/self"), "unix:uid"));
                expected = "no cache folder can hold the module this jar carries: " + open + "/.cache/zvJniConnect "
                        + "(user.home): " + open.toRealPath() + " is refused: others may write to it; " + open
                        + "/zvJniConnect-" + uid + " (java.io.tmpdir): " + open.toRealPath() + " is refused: others may"
                        + " write to it; set zv.connect.cache to a folder only you may write";
                break;
            }
        }
        List<String> cmd = ChildVm.command(List.of("-Djava.library.path=" + emptyLibraryPath, "-cp",
                JAR + File.pathSeparator + testJar()), LoadProbe.class);
        if (!kind.equals("no default can be used")) args.add("-Dzv.connect.cache=" + cache);
        cmd.addAll(1, args);
        String failure = failure(ChildVm.finish(ChildVm.start(cmd, env)));
        assertTrue(failure.startsWith("zvJniConnect: " + expected), failure);
    }

    /**
     * Each cache folder the loader may try, each way it can be unusable, and what the loader does: uses it, passes
     * it over for the next default (the temporary folder, fine here), or fails saying why. A named folder is used or
     * refused, never passed over; the user's default is passed over for the temporary one; after the temporary
     * folder only a private one may follow, and only when the temporary folder's name is taken (here by a file).
     * Nothing is made in a folder others may write: the cache, or the temporary folder's name, is judged with what
     * holds it before it is made. The mounts take root: those rows are skipped otherwise.
     */
    @ParameterizedTest(name = "{0}, {1}: {2}")
    @CsvSource(delimiter = '|', value = {
        "zv.connect.cache | missing, cannot be made | refused: it cannot be made: ",
        "zv.connect.cache | others may write        | refused: is refused: others may write to it",
        "zv.connect.cache | noexec                  | refused: its file system is mounted noexec, where no module can be loaded",
        "zv.connect.cache | read-only, with the module | used",
        "zv.connect.cache | read-only, without it   | refused: it cannot be written, and ",
        "zv.connect.cache | read-only, with the module and its library's link | used",
        "zv.connect.cache | read-only, its library's link gone | refused: it cannot be written, and ",
        "zv.connect.cache | full                    | refused: it cannot be written: ",
        "user.home        | missing, cannot be made | passed over: it cannot be made: ",
        "user.home        | others may write        | passed over: is refused: others may write to it",
        "user.home        | noexec                  | passed over: its file system is mounted noexec, where no module can be loaded",
        "user.home        | read-only, with the module | used",
        "user.home        | read-only, without it   | passed over: it cannot be written, and ",
        "user.home        | read-only, its library's link gone | passed over: it cannot be written, and ",
        "user.home        | full                    | passed over: it cannot be written: ",
        "java.io.tmpdir   | missing, cannot be made | refused: it cannot be made: ",
        "java.io.tmpdir   | others may write        | refused: is refused: others may write to it",
        "java.io.tmpdir   | noexec                  | refused: its file system is mounted noexec, where no module can be loaded",
        "java.io.tmpdir   | read-only, with the module | used",
        "java.io.tmpdir   | read-only, without it   | refused: it cannot be written, and ",
        "java.io.tmpdir   | full                    | refused: it cannot be written: ",
        "private folder   | others may write        | not tried: is refused: others may write to it",
        "private folder   | noexec                  | refused: its file system is mounted noexec, where no module can be loaded",
        "private folder   | read-only, without it   | refused: it cannot be made: ",
        "private folder   | full                    | refused: it cannot be written: "})
    void eachCacheFolderThatCannotBeUsedIsPassedOverOrRefused(String kind, String condition, String outcome)
            throws Exception {
        boolean mounted = !condition.startsWith("missing") && !condition.startsWith("others");
        Path spot = condition.startsWith("missing") ? Path.of("/proc/zv-no-such-process")
                : Files.createDirectory(work.resolve("spot"));
        Path tmp = Files.createDirectory(work.resolve("tmp"), PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwx------")));
        String uid = String.valueOf(Files.getAttribute(Path.of("/proc/self"), "unix:uid"));
        List<String> args = new ArrayList<>(List.of("-Djava.library.path=" + emptyLibraryPath, "-Dzv.connect.debug=true",
                "-cp", JAR + File.pathSeparator + testJar()));
        Path candidate;
        switch (kind) {
            case "zv.connect.cache":
                candidate = spot.resolve("cache");
                args.addAll(List.of("-Dzv.connect.cache=" + candidate, "-Duser.home=/", "-Djava.io.tmpdir=" + tmp));
                break;
            case "user.home":
                candidate = spot.resolve(".cache/zvJniConnect");
                args.addAll(List.of("-Duser.home=" + spot, "-Djava.io.tmpdir=" + tmp));
                break;
            default:
                candidate = spot.resolve("zvJniConnect-" + uid);
                args.addAll(List.of("-Duser.home=/", "-Djava.io.tmpdir=" + spot));
                break;
        }
        // A library without the SONAME is bound through a link the loader makes beside the module.
        boolean linked = condition.contains("link");
        if (linked) args.add("-Dzv.connect.library=" + VARIANTS.resolve("libzvloopback-nosoname.so"));
        Map<String, String> env = new HashMap<>(linked ? noLibraryPath() : loopbackOnLibraryPath());
        env.put("XDG_CACHE_HOME", null);
        List<String> cmd = ChildVm.command(args, LoadProbe.class);
        if (condition.startsWith("others")) {
            Files.setPosixFilePermissions(spot, PosixFilePermissions.fromString("rwxrwxrwx"));
        }
        if (mounted) {
            String options = condition.equals("noexec") ? "noexec,size=16m,mode=0700"
                    : condition.equals("full") ? "size=4k,mode=0700" : "size=16m,mode=0700";
            assumeTrue(Mounts.tmpfs(spot, options), "skipped: a tmpfs cannot be mounted here (needs root)");
        }
        try {
            if (condition.startsWith("read-only")) {
                if (kind.equals("private folder")) {
                    Files.createFile(candidate);
                } else {
                    // Filled as an image would be, by a start while it could be written.
                    assertLoaded(ChildVm.finish(ChildVm.start(cmd, env)));
                    String gone = condition.endsWith("without it") ? "libzvJniConnect.so"
                            : condition.endsWith("link gone") ? "libzvDllConnect.so" : null;
                    try (Stream<Path> all = Files.walk(candidate)) {
                        for (Path f : all.filter(f -> f.getFileName().toString().equals(gone))
                                .collect(Collectors.toList())) {
                            Files.delete(f);
                        }
                    }
                }
                Mounts.remount(spot, "ro");
            } else if (kind.equals("private folder")) {
                Files.createFile(candidate);
            }
            ChildVm.Result r = ChildVm.finish(ChildVm.start(cmd, env));
            String why = outcome.substring(outcome.indexOf(':') + 1).trim();
            if (outcome.equals("used")) {
                assertLoaded(r);
                assertTrue(mappedModule(r).startsWith(candidate.toRealPath() + "/"), r.text());
                assertFalse(r.text().contains("refused"), r.text());
            } else if (outcome.startsWith("passed over")) {
                assertLoaded(r);
                assertTrue(mappedModule(r).startsWith(tmp.toRealPath().resolve("zvJniConnect-" + uid) + "/"),
                        "loaded from the temporary folder: " + r.text());
                assertTrue(Pattern.compile("(?m)^zvJniConnect: debug: " + Pattern.quote(candidate + " (user.home): "
                        + "refused: ") + ".*" + Pattern.quote(why)).matcher(r.text()).find(), r.text());
            } else {
                String failure = failure(r);
                String start = kind.equals("zv.connect.cache") ? "zvJniConnect: the cache folder " + candidate
                        + " named by zv.connect.cache cannot be used: "
                        : "zvJniConnect: no cache folder can hold the module this jar carries: " + candidate
                        + " (java.io.tmpdir): ";
                assertTrue(failure.startsWith(start), failure);
                assertTrue(failure.contains(why), failure);
                boolean privateTried = failure.contains(LoaderMessages.privateFolderFrom());
                assertEquals(kind.equals("private folder") && !outcome.startsWith("not tried"), privateTried, failure);
                if (privateTried) {
                    assertTrue(failure.indexOf(why) > failure.indexOf(LoaderMessages.privateFolderFrom()),
                            "the private folder's reason: " + failure);
                }
            }
            if (condition.startsWith("read-only") && outcome.equals("used")) {
                assertFalse(r.text().contains("cannot be written"), r.text());
            }
            if (condition.startsWith("others") && !kind.equals("private folder")) {
                try (Stream<Path> made = Files.list(spot)) {
                    assertEquals(List.of(), made.collect(Collectors.toList()), "nothing is made in a folder refused");
                }
            }
        } finally {
            if (mounted) Mounts.unmount(spot);
        }
    }

    /**
     * The temporary folder's name that is the user's own folder, open to others: where the file system lets the
     * loader close it, it is closed to the user alone and used; where it cannot be checked as it stands (a file
     * system that will not let the loader close it) it counts as taken, as one that vanishes or changes while it is
     * checked does: the loader goes on to a private folder beside it.
     */
    @ParameterizedTest(name = "on a file system that may be written: {0}")
    @ValueSource(booleans = {true, false})
    void aTemporaryNameOfTheUsersOwnIsClosedElseCountsAsTaken(boolean writable) throws Exception {
        Path mount = Files.createDirectory(work.resolve(writable ? "tmp" : "read-only"));
        assumeTrue(writable || Mounts.tmpfs(mount, "size=1m,mode=0755"),
                "skipped: a tmpfs cannot be mounted here (needs root)");
        try {
            String uid = String.valueOf(Files.getAttribute(Path.of("/proc/self"), "unix:uid"));
            Path name = Files.createDirectory(mount.resolve("zvJniConnect-" + uid));
            Files.setPosixFilePermissions(name, PosixFilePermissions.fromString(writable ? "rwxrwxrwx" : "rwxr-xr-x"));
            if (!writable) Mounts.remount(mount, "ro");
            List<String> cmd = ChildVm.command(List.of("-Djava.library.path=" + emptyLibraryPath, "-Duser.home=/",
                    "-Djava.io.tmpdir=" + mount, "-cp", JAR + File.pathSeparator + testJar()), LoadProbe.class);
            Map<String, String> env = new HashMap<>(loopbackOnLibraryPath());
            env.put("XDG_CACHE_HOME", null);
            ChildVm.Result r = ChildVm.finish(ChildVm.start(cmd, env));
            if (writable) {
                assertLoaded(r);
                assertTrue(mappedModule(r).startsWith(name.toRealPath() + "/"), r.text());
                assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(name)));
                return;
            }
            String failure = failure(r);
            assertTrue(failure.startsWith("zvJniConnect: no cache folder can hold the module this jar carries: " + name
                    + " (java.io.tmpdir): the name changed while it was checked ("), failure);
            assertTrue(failure.contains("; " + mount + " (a private folder in java.io.tmpdir for this VM alone): it "
                    + "cannot be made: "), failure);
        } finally {
            if (!writable) Mounts.unmount(mount);
        }
    }

    /**
     * The private folder a VM makes when the temporary folder's name is taken (here by a file) goes whatever ends
     * the load: once the module is loaded from it, and at the VM's exit when the load failed after it was made (here:
     * the library named lacks an operation).
     */
    @ParameterizedTest(name = "the load fails: {0}")
    @ValueSource(booleans = {false, true})
    void aPrivateFolderIsRemovedWhateverEndsTheLoad(boolean fails) throws Exception {
        Path tmp = Files.createDirectory(work.resolve("tmp"));
        String uid = String.valueOf(Files.getAttribute(Path.of("/proc/self"), "unix:uid"));
        Path taken = Files.createFile(tmp.resolve("zvJniConnect-" + uid));
        List<String> args = new ArrayList<>(List.of("-Djava.library.path=" + emptyLibraryPath, "-Duser.home=/",
                "-Djava.io.tmpdir=" + tmp, "-cp", JAR + File.pathSeparator + testJar()));
        if (fails) args.add("-Dzv.connect.library=" + VARIANTS.resolve("lacks-zvcVersion/libzvDllConnect.so"));
        Map<String, String> env = new HashMap<>(fails ? noLibraryPath() : loopbackOnLibraryPath());
        env.put("XDG_CACHE_HOME", null);
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(args, LoadProbe.class), env));
        if (fails) {
            String failure = failure(r);
            assertTrue(failure.contains("lacks the operation zvcVersion"), failure);
        } else {
            assertLoaded(r);
        }
        try (Stream<Path> left = Files.list(tmp)) {
            assertEquals(List.of(taken), left.collect(Collectors.toList()), r.text());
        }
    }

    /**
     * A default folder whose module the system will not map, after every check passed (here its folder is mounted
     * noexec right before the load): the loader goes on to the next default and loads from there.
     */
    @Test
    void aDefaultFolderWhoseModuleCannotBeMappedIsPassedOver() throws Exception {
        Path home = Files.createDirectory(work.resolve("home"));
        Path tmp = Files.createDirectory(work.resolve("tmp"));
        Map<String, String> env = new HashMap<>(loopbackOnLibraryPath());
        env.put("XDG_CACHE_HOME", null);
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(List.of(atLoad(MapFailProbe.class),
                "-Djava.library.path=" + emptyLibraryPath, "-Duser.home=" + home, "-Djava.io.tmpdir=" + tmp,
                "-Dzv.connect.debug=true", "-cp", JAR + File.pathSeparator + testJar()), MapFailProbe.class), env));
        Matcher mounted = Pattern.compile("(?m)^NOEXEC-AT-THE-SEAM=(.*)$").matcher(r.text());
        try {
            assumeFalse(r.text().contains("MOUNT-FAILED="), "skipped: a folder cannot be mounted here (needs root)");
            assertTrue(mounted.find(), r.text());
            assertLoaded(r);
            String uid = String.valueOf(Files.getAttribute(Path.of("/proc/self"), "unix:uid"));
            // The refused file may still be mapped as data, by the reading of its header after the failure.
            assertTrue(r.text().contains("zvJniConnect: debug: loaded the native module " + tmp.toRealPath()
                    .resolve("zvJniConnect-" + uid) + "/"), r.text());
            assertTrue(r.text().contains("zvJniConnect: debug: " + home + "/.cache/zvJniConnect (user.home): refused: "
                    + "no module can be loaded from it: "), r.text());
        } finally {
            if (mounted.reset().find()) Mounts.unmount(Path.of(mounted.group(1)));
        }
    }

    // ---- the connection library ---------------------------------------------------------------------------------

    @Test
    void aLibraryWithTheNeededSonameIsBoundByPreloadingAheadOfLdLibraryPath() throws Exception {
        // The scripted library on LD_LIBRARY_PATH would be found first by the search; the loaded library wins by
        // its name.
        ChildVm.Result r = runProbe(List.of("-Dzv.connect.library=" + LOOPBACK),
                Map.of("LD_LIBRARY_PATH", STANDIN_DIR.toString()));
        assertLoaded(r);
        List<String> libraries = mappedLibraries(r);
        assertEquals(List.of(LOOPBACK.toRealPath().toString()), libraries, r.text());
    }

    @Test
    void aLibraryWithoutSonameIsBoundThroughALinkOfTheNeededNameBesideTheModule() throws Exception {
        Path library = VARIANTS.resolve("libzvloopback-nosoname.so");
        ChildVm.Result r = runProbe(List.of("-Dzv.connect.library=" + library), noLibraryPath());
        assertLoaded(r);
        assertEquals(List.of(library.toRealPath().toString()), mappedLibraries(r), r.text());
        Path module = Path.of(mappedModule(r));
        Path link = module.resolveSibling("libzvDllConnect.so");
        assertTrue(Files.isSymbolicLink(link), "a link, never a renamed copy: " + link);
        assertEquals(library, Files.readSymbolicLink(link));
    }

    /**
     * A library without the SONAME loses to a file of the NEEDED name that the system's search finds first: the
     * module would talk to a library the user did not name, so the load fails naming both. With no such file
     * anywhere, the module named alone in its folder finds no library of that name at all.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"LD_LIBRARY_PATH, extracted module", "the module's own folder, zv.connect.jni.path",
        "nowhere, zv.connect.jni.path alone in its folder"})
    void aLibraryWithoutSonameThatLosesToAnotherFailsNamingBoth(String where) throws Exception {
        Path library = VARIANTS.resolve("libzvloopback-nosoname.so");
        boolean extracted = where.contains("extracted");
        List<String> args = new ArrayList<>(List.of("-Dzv.connect.library=" + library));
        if (where.startsWith("nowhere")) {
            Path alone = Files.copy(MODULE, Files.createDirectory(work.resolve("alone")).resolve(MODULE.getFileName()));
            args.add("-Dzv.connect.jni.path=" + alone);
            String failure = failure(runProbe(args, noLibraryPath()));
            assertTrue(failure.startsWith("zvJniConnect: the native module " + alone + " was found, but the connection "
                    + "library libzvDllConnect.so it needs was not: it is looked for beside libzvJniConnect.so ("
                    + alone.getParent() + ") and on LD_LIBRARY_PATH (not set), or named by zv.connect.library ("),
                    failure);
            return;
        }
        if (!extracted) args.add("-Dzv.connect.jni.path=" + MODULE);
        Path other = extracted ? STANDIN_DIR.resolve("libzvDllConnect.so") : MODULE.resolveSibling("libzvDllConnect.so");
        String failure = failure(runProbe(args, extracted ? Map.of("LD_LIBRARY_PATH", STANDIN_DIR.toString())
                : noLibraryPath()));
        assertTrue(failure.contains("binds to the connection library " + other.toRealPath() + ", not to " + library
                + " named by zv.connect.library"), failure);
    }

    /**
     * A library without the SONAME is not taken for the module's by the system's linker, which then searches
     * LD_LIBRARY_PATH itself, an empty entry meaning the working folder, before the module's own folders: another
     * account's whole library there, found first, would run its code at the module's load. The loader refuses before
     * that load, naming both; the library named, or found by the loader after a file it passed over. A folder there
     * that others may write fails it too, empty (the file could come after the check), and so does a missing one in
     * such a folder (it could be made); one only the user may write does not, and an empty value is no search at
     * all: the library named loads.
     */
    @ParameterizedTest(name = "LD_LIBRARY_PATH ''{0}'', library {1}")
    @CsvSource(delimiter = '|', quoteCharacter = '"', value = {
        "\"\"           | named", ":            | named", ".            | named", "{open}       | named",
        "{open}:{good} | found", "{empty}      | named", "{empty}/missing | named", "{sticky}     | named",
        "{good}       | named", ":            | named, with user.dir elsewhere",
    })
    void aLibraryWithoutSonameNeverLetsTheLinkersOwnSearchLoadAnother(String entries, String how) throws Exception {
        Path open = Files.createDirectory(work.resolve("open"));
        Files.setPosixFilePermissions(open, PosixFilePermissions.fromString("rwxrwxrwx"));
        Path decoy = Files.copy(VARIANTS.resolve("foreign/libzvDllConnect.so"), open.resolve("libzvDllConnect.so"));
        Path good = Files.createDirectory(work.resolve("good"));
        boolean named = how.startsWith("named");
        Path library = named ? VARIANTS.resolve("libzvloopback-nosoname.so")
                : Files.copy(VARIANTS.resolve("libzvloopback-nosoname.so"), good.resolve("libzvDllConnect.so"));
        List<String> args = new ArrayList<>(named ? List.of("-Dzv.connect.library=" + library) : List.of());
        // The system's linker counts an empty entry from the process's working folder, whatever user.dir says.
        if (how.endsWith("user.dir elsewhere")) args.add("-Duser.dir=" + good);
        Path empty = Files.createDirectory(work.resolve("empty"));
        Files.setPosixFilePermissions(empty, PosixFilePermissions.fromString("rwxrwxrwx"));
        // Sticky: others may not remove the user's entries, but may add their own.
        Path sticky = Files.createDirectory(work.resolve("sticky"));
        Files.setPosixFilePermissions(sticky, PosixFilePermissions.fromString("rwxrwxrwx"));
        chmod("+t", sticky);
        String ld = entries.replace("{open}", open.toString()).replace("{good}", good.toString())
                .replace("{empty}", empty.toString()).replace("{sticky}", sticky.toString());
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(childArgs(args), LoadProbe.class),
                Map.of("LD_LIBRARY_PATH", ld), open.toFile()));
        assertFalse(r.text().contains("FOREIGN-CODE-RAN"), "another account's code ran in the user's VM: " + r.text());
        if (entries.startsWith("{empty}") || entries.startsWith("{sticky}")) {
            Path opened = entries.startsWith("{empty}") ? empty : sticky;
            assertEquals("zvJniConnect: the connection library " + library.toRealPath() + " named by zv.connect.library "
                    + "does not carry the SONAME libzvDllConnect.so, so the system's linker looks for libzvDllConnect.so "
                    + "itself when the module loads, first in the LD_LIBRARY_PATH folder " + ld + ", where another "
                    + "account could put its own (" + opened.toRealPath() + " is refused: others may write to it): give "
                    + "the library that SONAME, or take that folder off LD_LIBRARY_PATH", failure(r));
            return;
        }
        if (entries.isEmpty() || entries.equals("{good}")) {
            assertLoaded(r);
            assertEquals(List.of(library.toRealPath().toString()), mappedLibraries(r), r.text());
            return;
        }
        String failure = failure(r);
        assertTrue(failure.contains("binds to the connection library " + decoy + ", not to " + library.toRealPath()
                + (named ? " named by zv.connect.library: " : " that the loader found where the system "
                        + "looks for libraries: ")), failure);
    }

    /** On a platform the loader does not know, the module and library the user named load all the same. */
    @Test
    void aNamedModuleAndLibraryLoadOnAPlatformTheLoaderDoesNotKnow() throws Exception {
        assertLoaded(runProbe(List.of("-Dos.arch=riscv64", "-Dzv.connect.jni.path=" + MODULE,
                "-Dzv.connect.library=" + LOOPBACK), noLibraryPath()));
    }

    /** The loopback jar carries libraries for the platforms the loader knows only; elsewhere it says so. */
    @Test
    void theLoopbackIsRefusedByNameOnAPlatformTheLoaderDoesNotKnow() throws Exception {
        assertEquals("zvJniConnect: the loopback library is carried only for the platforms the loader knows",
                failure(runProbe(List.of("-Dos.arch=riscv64", "-Dzv.connect.jni.path=" + MODULE,
                        "-Dzv.connect.library=loopback"), noLibraryPath())));
    }

    // ---- every failure has its own message ------------------------------------------------------------------------

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"missing", "a folder", "empty", "not an ELF file", "a Windows library",
        "other architecture", "another library", "its connection library nowhere"})
    void aModuleThatCannotBeLoadedSaysWhy(String kind) throws Exception {
        Path file = work.resolve("libzvJniConnect.so");
        Map<String, String> env = loopbackOnLibraryPath();
        String notALibrary = " is not a library at all: it has no ELF header, so it is not loaded";
        String expected;
        switch (kind) {
            case "missing":
                expected = "the native module " + file + " was not found (zv.connect.jni.path)";
                break;
            case "a folder": {
                Files.createDirectory(file);
                expected = "the native module " + file + " is a folder, not a library file (zv.connect.jni.path)";
                break;
            }
            case "empty": {
                Files.createFile(file);
                expected = "the native module " + file + notALibrary;
                break;
            }
            case "not an ELF file": {
                Files.writeString(file, "#!/bin/sh\n" + "echo this is no module\n".repeat(20));
                expected = "the native module " + file + notALibrary;
                break;
            }
            case "a Windows library": {
                Files.write(file, windowsLibraryHeader());
                expected = "the native module " + file + " is a Windows library (PE), not one for Linux, so it is not "
                        + "loaded";
                break;
            }
            case "another library": {
                Files.copy(LOOPBACK, file);
                expected = "the file " + file + " named by zv.connect.jni.path is not the module zvJniConnect: it "
                        + "has none of the module's native methods";
                break;
            }
            case "its connection library nowhere": {
                Files.copy(MODULE, file);
                env = noLibraryPath();
                expected = "the connection library libzvDllConnect.so was not found: looked in LD_LIBRARY_PATH (not "
                        + "set), the module's RUNPATH (" + work + "), /etc/ld.so.cache, the system's "
                        + "folders (";
                break;
            }
            default: {
                assumeTrue(!FOREIGN.isEmpty(), "skipped: no module of another architecture was built");
                Files.copy(Path.of(FOREIGN), file);
                expected = "the native module " + file + " is built for aarch64; this VM runs on x86_64, so it is not "
                        + "loaded";
                break;
            }
        }
        ChildVm.Result r = runProbe(List.of("-Dzv.connect.jni.path=" + file), env);
        String failure = failure(r);
        assertTrue(failure.startsWith("zvJniConnect: " + expected), failure);
        assertFalse(r.text().contains("stack guard"), "nothing but a module reaches the system's loader: " + r.text());
        assertSaidOnce(failure, kind.equals("its connection library nowhere") ? "(" + work + ")" : file.toString());
    }

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"missing", "a folder", "empty", "a Windows library"})
    void aConnectionLibraryThatCannotBeLoadedSaysWhy(String kind) throws Exception {
        Path library = work.resolve("libconn.so");
        String expected;
        switch (kind) {
            case "missing":
                expected = "the connection library " + library + " was not found (zv.connect.library)";
                break;
            case "a folder": {
                Files.createDirectory(library);
                expected = "the connection library " + library
                        + " is a folder, not a library file (zv.connect.library)";
                break;
            }
            case "a Windows library": {
                Files.write(library, windowsLibraryHeader());
                expected = "the connection library " + library + " is a Windows library (PE), not one for Linux, so "
                        + "it is not loaded";
                break;
            }
            default: {
                Files.createFile(library);
                expected = "the connection library " + library + " is not a library at all: it has no ELF header, so "
                        + "it is not loaded";
                break;
            }
        }
        String failure = failure(runProbe(List.of("-Dzv.connect.library=" + library), noLibraryPath()));
        assertEquals("zvJniConnect: " + expected, failure);
    }

    /**
     * The operation is blamed on the file that lacks it: named, the load fails; found on the search, it is passed
     * over and named where the search says what it found. A file that lacks most of them is no version of the
     * library at all.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"named by zv.connect.library", "found on LD_LIBRARY_PATH", "libz, named",
        "libz, found on LD_LIBRARY_PATH"})
    void aLibraryLackingOperationsFailsTheLoadNamingIt(String how) throws Exception {
        Path alone = Files.createDirectory(work.resolve("alone"));
        Path module = Files.copy(MODULE, alone.resolve("libzvJniConnect.so"));
        Path lacking = VARIANTS.resolve("lacks-zvcVersion/libzvDllConnect.so");
        boolean libz = how.startsWith("libz");
        if (libz) {
            Path folder = Files.createDirectory(work.resolve("libz"));
            lacking = Files.copy(Path.of("/lib/x86_64-linux-gnu/libz.so.1").toRealPath(),
                    folder.resolve("libzvDllConnect.so"));
        }
        boolean named = how.contains("named");
        List<String> args = new ArrayList<>(List.of("-Dzv.connect.jni.path=" + module));
        if (named) args.add("-Dzv.connect.library=" + lacking);
        ChildVm.Result r = runProbe(args, named ? noLibraryPath() : Map.of("LD_LIBRARY_PATH", lacking.getParent().toString()));
        String failure = failure(r);
        if (!named) {
            assertTrue(failure.startsWith("zvJniConnect: the connection library libzvDllConnect.so was not found: "
                    + "looked in LD_LIBRARY_PATH (" + lacking.getParent() + "), "), failure);
            assertTrue(failure.contains("; passed over " + lacking + " (" + (libz
                    ? "it is not zvDllConnect: it lacks 24 of the 24 operations the module uses"
                    : "it lacks the operation zvcVersion") + "); install it"), failure);
            return;
        }
        assertTrue(failure.startsWith("zvJniConnect: the connection library " + lacking + (libz
                ? " is not zvDllConnect: it lacks 24 of the 24 operations libzvJniConnect.so uses, so the module is "
                        + "not loaded"
                : " lacks the operation zvcVersion, so it is another version of zvDllConnect than libzvJniConnect.so")),
                failure);
        assertFalse(r.text().contains("symbol lookup error"), r.text());
        assertFalse(r.text().contains("CAUSED_BY=" + failure.substring("zvJniConnect: ".length())), r.text());
    }

    @Test
    void aJarWithoutTheModuleOfThisPlatformNamesItAndTheOnesItHas() throws Exception {
        String failure = failure(runProbe(List.of("-Dos.arch=riscv64"), loopbackOnLibraryPath()));
        assertTrue(failure.contains("this jar has no native module for Linux riscv64"), failure);
        assertTrue(failure.contains("it has " + String.join(", ", bundledPlatforms())), failure);
        assertSaidOnce(failure, "java.library.path (" + emptyLibraryPath + ")");
    }

    @Test
    void aMissingModuleNamesEveryPlaceLookedOnceAndNoNull() throws Exception {
        // The class jar carries no modules: every place fails.
        Path classJar = Path.of(zvJniConnect.class.getProtectionDomain().getCodeSource().getLocation().toURI());
        Map<String, String> env = noLibraryPath();
        List<String> cmd = ChildVm.command(List.of("-Djava.library.path=" + emptyLibraryPath + "::rel:"
                + emptyLibraryPath, "-cp", classJar + File.pathSeparator + testJar()), LoadProbe.class);
        String failure = failure(ChildVm.finish(ChildVm.start(cmd, env)));
        assertEquals("zvJniConnect: the native module libzvJniConnect.so was not found: looked in java.library.path ("
                + emptyLibraryPath + "; skipped, not absolute: '' 'rel'), this jar, which carries no native modules",
                failure);
    }

    // ---- the module path ------------------------------------------------------------------------------------------

    /** On JDK 24 and later native access is granted to the module by its name; denied, the load fails cleanly. */
    @ParameterizedTest(name = "native access granted: {0}")
    @ValueSource(booleans = {true, false})
    void onTheModulePathTheModuleIsNamedAndNeedsNoWarning(boolean granted) throws Exception {
        boolean restricted = Runtime.version().feature() >= 24;
        assumeTrue(granted || restricted, "skipped: this VM restricts no native access");
        List<String> args = new ArrayList<>(List.of("-Djava.library.path=" + emptyLibraryPath,
                "-Dzv.connect.cache=" + cache, "-Dzv.connect.library=" + LOOPBACK,
                "--module-path", JAR.toString(), "--add-modules", "com.zelvane.connect", "-cp", testJar().toString()));
        if (restricted) {
            if (granted) args.add("--enable-native-access=com.zelvane.connect");
            args.add("--illegal-native-access=deny");
        }
        List<String> cmd = ChildVm.command(args, LoadProbe.class).stream()
                .filter(a -> !a.startsWith("--enable-native-access=ALL-UNNAMED")).collect(Collectors.toList());
        ChildVm.Result r = ChildVm.finish(ChildVm.start(cmd, noLibraryPath()));
        if (!granted) {
            String failure = failure(r);
            assertTrue(failure.contains("Illegal native access from module com.zelvane.connect"), failure);
            return;
        }
        assertLoaded(r);
        assertTrue(r.text().contains("MODULE=com.zelvane.connect"), r.text());
        assertFalse(r.text().contains("WARNING"), r.text());
    }

    // ---- the order, the writes, the lock ---------------------------------------------------------------------------

    @Test
    void aModuleOnJavaLibraryPathIsTakenBeforeTheJars() throws Exception {
        Path folder = Files.createDirectory(work.resolve("library-path"));
        Path module = Files.copy(MODULE, folder.resolve("libzvJniConnect.so"));
        List<String> cmd = ChildVm.command(List.of("-Djava.library.path=" + folder, "-Dzv.connect.cache=" + cache,
                "-Dzv.connect.debug=true", "-cp", JAR + File.pathSeparator + testJar()), LoadProbe.class);
        ChildVm.Result r = ChildVm.finish(ChildVm.start(cmd, loopbackOnLibraryPath()));
        assertLoaded(r);
        assertEquals(module.toRealPath().toString(), mappedModule(r));
        assertTrue(r.text().contains("zvJniConnect: debug: " + module + " (java.library.path): taken\n"), r.text());
        assertFalse(Files.exists(cache), "nothing extracted");
    }

    /** A write or a move that fails leaves nothing behind, and names the folder. */
    @Test
    void aFailedWriteLeavesNoTemporaryFile() throws Exception {
        assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
        Path versionFolder = onlyVersionFolder();
        Path module = versionFolder.resolve("libzvJniConnect.so");
        Files.delete(module);
        Files.createDirectories(module.resolve("in-the-way"));
        String failure = failure(runProbe(List.of(), loopbackOnLibraryPath()));
        assertTrue(failure.startsWith("zvJniConnect: the cache folder " + cache + " named by zv.connect.cache cannot "
                + "be used: it cannot be written: "), failure);
        try (Stream<Path> s = Files.list(versionFolder)) {
            List<String> names = s.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
            assertEquals(List.of(".in-use", ".lock", CacheSweep.MADE_BY_LOADER, "libzvJniConnect.so"), names);
        }
    }

    @Test
    void aLockHeldTooLongEndsInAMessageNamingIt() throws Exception {
        Path lockPath = work.resolve(".lock");
        Process holder = ChildVm.start(ChildVm.command(List.of("-cp", testJar().toString()), HoldLock.class,
                lockPath.toString()), Map.of());
        boolean ended = false;
        try (java.io.BufferedReader out = new java.io.BufferedReader(new java.io.InputStreamReader(
                holder.getInputStream(), StandardCharsets.UTF_8))) {
            String said = out.readLine();
            assertEquals("LOCKED", said);
            try (FileChannel c = FileChannel.open(lockPath, StandardOpenOption.WRITE)) {
                long start = System.nanoTime();
                UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                        () -> CacheExtraction.lock(c, lockPath, 1000));
                assertTrue(System.nanoTime() - start >= 1_000_000_000L, "it waited its time");
                assertEquals("zvJniConnect: the cache's lock " + lockPath + " is still held by another process after 1 "
                        + "s; end that process if it hangs, or set zv.connect.cache to another folder", e.getMessage());
            }
        } finally {
            holder.getOutputStream().close();
            ended = holder.waitFor(60, TimeUnit.SECONDS);
            if (!ended) holder.destroyForcibly();
        }
        assertTrue(ended, "the lock's holder ended when told");
    }

    // ---- another account's link, two class loaders, asking first -------------------------------------------------

    /**
     * The named cache is a link; right between the loader's last check and its load (as System.load is entered) the
     * link is swapped over to another tree with foreign code in the module's place. The loader loads what it checked.
     */
    @Test
    void aLinkSwappedBetweenTheCheckAndTheLoadChangesNothing() throws Exception {
        Path trusted = Files.createDirectory(work.resolve("trusted"));
        Path other = Files.createDirectories(work.resolve("other").resolve(versionFolderName()));
        Files.copy(FOREIGN_CODE, other.resolve("libzvJniConnect.so"));
        Path link = Files.createSymbolicLink(work.resolve("cache-link"), trusted);
        cache = link;
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(childArgs(List.of(atLoad(SeamProbe.class))),
                SeamProbe.class, link.toString(), other.getParent().toString()), loopbackOnLibraryPath()));
        assertTrue(r.text().contains("SWAPPED before loading"), "the swap ran as the load began: " + r.text());
        assertFalse(r.text().contains("FOREIGN-CODE-RAN"), r.text());
        assertLoaded(r);
        assertEquals(trusted.toRealPath().resolve(versionFolderName()).resolve("libzvJniConnect.so").toString(),
                mappedModule(r));
    }

    /**
     * Each class loader gets the module: the shared file, or a copy of its own beside it under a name of its own
     * (three at once need two), gone once loaded; one more after they are dropped.
     */
    @ParameterizedTest(name = "{1} at once, library {0}")
    @CsvSource({"named without its SONAME, 2", "found on LD_LIBRARY_PATH, 2", "named without its SONAME, 3",
        "found on LD_LIBRARY_PATH, 3"})
    void classLoadersAtOnceAndOneAfterThemAllLoad(String how, int atOnce) throws Exception {
        boolean named = how.startsWith("named");
        List<String> args = new ArrayList<>(List.of("-Djava.library.path=" + emptyLibraryPath,
                "-Dzv.connect.cache=" + cache, "-cp", testJar().toString()));
        if (named) args.add("-Dzv.connect.library=" + VARIANTS.resolve("libzvloopback-nosoname.so"));
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(args, TwoLoaders.class, JAR.toString(),
                String.valueOf(atOnce)), named ? noLibraryPath() : loopbackOnLibraryPath()));
        String out = r.text();
        assertEquals(0, r.exitCode, out);
        for (int n = 1; n <= atOnce + 1; n++) assertTrue(out.contains("LOADER" + n + " " + LOOPBACK_VERSION), out);
        VmComplaints.assertNone(out);
        try (Stream<Path> all = Files.walk(onlyVersionFolder())) {
            List<String> modules = all.map(p -> p.getFileName().toString()).filter(f -> f.contains("libzvJniConnect"))
                    .collect(Collectors.toList());
            assertEquals(List.of("libzvJniConnect.so"), modules, "the copies are gone");
        }
    }

    @ParameterizedTest(name = "loads: {0}")
    @ValueSource(booleans = {true, false})
    void theApplicationCanAskBeforeUseAndGetsTheFirstFailure(boolean loads) throws Exception {
        List<String> args = loads ? List.of() : List.of("-Dzv.connect.jni.path=" + work.resolve("absent.so"));
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(childArgs(args), LoadProbe.class, "ask"),
                loopbackOnLibraryPath()));
        String out = r.text();
        assertTrue(out.contains("AVAILABLE=" + loads), out);
        if (loads) {
            assertTrue(out.contains("CAUSE=none"), out);
            assertLoaded(r);
        } else {
            String failure = failure(r);
            assertTrue(failure.contains("was not found (zv.connect.jni.path)"), failure);
            assertTrue(out.contains("CAUSE=" + failure + "\n"), "the class reports the same first failure: " + out);
        }
    }

    // ---- one checked file, loaded by its path ----------------------------------------------------------------------

    /**
     * Empty and relative entries of java.library.path and LD_LIBRARY_PATH, with a decoy module and a decoy library
     * in the working folder: the VM and the system's linker would take those entries for that folder. The decoys
     * never run; the module comes from the absolute entry after them (loaded by the path checked there, where the
     * VM's own search by name would find the decoy first) or else from the jar, the library from the absolute entry.
     */
    @ParameterizedTest(name = "java.library.path ''{0}'', then the module''s folder: {1}")
    @CsvSource(quoteCharacter = '"', value = {"\"\", false", "\":\", false", "., false", "::.:decoys, false",
        "\"\", true", "., true", "::.:decoys, true"})
    void emptyAndRelativeEntriesNeverMeanTheWorkingFolder(String entries, boolean moduleOnPath) throws Exception {
        Path decoys = Files.createDirectory(work.resolve("decoys"));
        Files.copy(FOREIGN_CODE, decoys.resolve("libzvJniConnect.so"));
        Files.copy(FOREIGN_CODE, decoys.resolve("libzvDllConnect.so"));
        Path folder = Files.createDirectory(work.resolve("modules"));
        Path module = Files.copy(MODULE, folder.resolve("libzvJniConnect.so"));
        String libraryPath = moduleOnPath ? entries + File.pathSeparator + folder : entries;
        List<String> cmd = ChildVm.command(List.of("-Djava.library.path=" + libraryPath, "-Dzv.connect.cache="
                + cache, "-Dzv.connect.debug=true", "-cp", JAR + File.pathSeparator + testJar()), LoadProbe.class);
        ChildVm.Result r = ChildVm.finish(ChildVm.start(cmd,
                Map.of("LD_LIBRARY_PATH", ":" + LOOPBACK.getParent() + ":."), decoys.toFile()));
        assertFalse(r.text().contains("FOREIGN-CODE-RAN"), r.text());
        assertLoaded(r);
        if (moduleOnPath) {
            assertEquals(module.toRealPath().toString(), mappedModule(r), r.text());
        } else {
            assertTrue(mappedModule(r).startsWith(cache.toRealPath() + "/"), r.text());
        }
        assertEquals(List.of(LOOPBACK.toRealPath().toString()), mappedLibraries(r), r.text());
        assertTrue(r.text().contains("zvJniConnect: debug: LD_LIBRARY_PATH entry '': not an absolute folder"), r.text());
        assertTrue(r.text().contains("zvJniConnect: debug: java.library.path entry '"), r.text());
    }

    /** Without a library anywhere but in the working folder, the load fails saying where it looked, once. */
    @Test
    void aLibraryFoundNowhereNamesWhereItLookedAndTheLoopbackOnce() throws Exception {
        Path decoys = Files.createDirectory(work.resolve("decoys"));
        Files.copy(FOREIGN_CODE, decoys.resolve("libzvDllConnect.so"));
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(childArgs(List.of()), LoadProbe.class),
                Map.of("LD_LIBRARY_PATH", ":"), decoys.toFile()));
        assertFalse(r.text().contains("FOREIGN-CODE-RAN"), r.text());
        String failure = failure(r);
        assertTrue(failure.startsWith("zvJniConnect: the connection library libzvDllConnect.so was not found: looked "
                + "in LD_LIBRARY_PATH (no absolute folder), /etc/ld.so.cache, the system's folders ("), failure);
        assertSaidOnce(r.text(), "zv.connect.library=loopback");
        assertFalse(r.text().contains("CAUSED_BY="), "one message, not again as its own cause: " + r.text());
    }

    /**
     * zv.connect.library=loopback takes the loopback library out of the class path or out of the loopback's module,
     * through the cache. On the module path, the VM resolves the jar only when asked to, and the message then says
     * how.
     */
    @ParameterizedTest(name = "loopback jar {0}")
    @ValueSource(strings = {"on the class path", "on the module path, resolved", "on the module path, not resolved",
        "nowhere"})
    void theLoopbackComesOutOfItsJarWhenAskedFor(String where) throws Exception {
        Path loopbackJar = loopbackJar();
        List<String> args = new ArrayList<>(List.of("-Djava.library.path=" + emptyLibraryPath, "-Dzv.connect.cache="
                + cache, "-Dzv.connect.library=loopback"));
        String cp = JAR + File.pathSeparator + testJar();
        if (where.equals("on the class path")) cp += File.pathSeparator + loopbackJar;
        if (where.startsWith("on the module path")) args.addAll(List.of("--module-path", loopbackJar.toString()));
        if (where.endsWith(", resolved")) args.addAll(List.of("--add-modules", NativeLoader.LOOPBACK_MODULE));
        args.addAll(List.of("-cp", cp));
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(args, LoadProbe.class), noLibraryPath()));
        String resource = NativeLoader.LOOPBACK_FOLDER + "linux-x86_64/libzvDllConnect.so";
        if (where.equals("nowhere")) {
            assertEquals("zvJniConnect: zv.connect.library=loopback takes the loopback library from the class path, "
                    + "but no jar on it has " + resource + ": add the loopback jar of this version to the class path",
                    failure(r));
            return;
        }
        if (where.endsWith("not resolved")) {
            assertEquals("zvJniConnect: zv.connect.library=loopback takes the loopback library from the class path or "
                    + "from its module, but the loopback jar " + loopbackJar + " is on the module path and its module is "
                    + "not resolved: add --add-modules com.zelvane.connect.loopback to the VM's options (or put the jar "
                    + "on the class path)", failure(r));
            return;
        }
        assertLoaded(r);
        List<String> libraries = mappedLibraries(r);
        assertEquals(1, libraries.size(), r.text());
        assertTrue(libraries.get(0).matches(Pattern.quote(cache.toRealPath().toString()) + "/loopback-[0-9a-f]{16}/"
                + "libzvDllConnect\\.so"), libraries.toString());
        assertEquals(sha256(LOOPBACK), sha256(Path.of(libraries.get(0))), "the jar's library, checked");
        assertEquals("rw-------", permissions(Path.of(libraries.get(0))));
    }

    /**
     * A relative zv.connect.library counts from the working folder, and that folder is judged as every folder of a
     * path is: a bare name run where others may write would load their file. The value loopback is never a file.
     */
    @ParameterizedTest(name = "{1}, {2}, in a working folder {0}")
    @CsvSource(delimiter = '|', value = {
        "only the user may write | libzvDllConnect.so     | the user's   | loads",
        "others may write        | libzvDllConnect.so     | the user's   | {folder} is refused: others may write to it",
        "its group may write     | libzvDllConnect.so     | the user's   | {folder} is refused: its group may write to it",
        "sticky, others write    | libzvDllConnect.so     | the user's   | loads",
        "sticky, others write    | libzvDllConnect.so     | another's    | {file} is refused: it belongs to nobody",
        "only the user may write | open/libzvDllConnect.so | the user's  | {folder}/open is refused: others may write to it",
        "others may write        | loopback               | a decoy      | loads",
    })
    void aRelativeLibraryCountsFromTheWorkingFolderJudgedAsAnyOther(String mode, String value, String whose,
            String outcome) throws Exception {
        Path folder = Files.createDirectory(work.resolve("working"));
        Path file = folder.resolve(value);
        Files.createDirectories(file.getParent());
        Files.copy(whose.equals("a decoy") ? FOREIGN_CODE : LOOPBACK, file);
        if (whose.equals("another's")) giveToAnotherUser(file);
        if (value.startsWith("open/")) {
            Files.setPosixFilePermissions(file.getParent(), PosixFilePermissions.fromString("rwxrwxrwx"));
        }
        Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString(mode.startsWith("only") ? "rwxr-xr-x"
                : mode.startsWith("its group") ? "rwxrwxr-x" : "rwxrwxrwx"));
        if (mode.startsWith("sticky")) chmod("+t", folder);
        Path loopbackJar = loopbackJar();
        List<String> cmd = ChildVm.command(List.of("-Djava.library.path=" + emptyLibraryPath, "-Dzv.connect.cache="
                + cache, "-Dzv.connect.library=" + value, "-cp", JAR + File.pathSeparator + testJar()
                + File.pathSeparator + loopbackJar), LoadProbe.class);
        ChildVm.Result r = ChildVm.finish(ChildVm.start(cmd, noLibraryPath(), folder.toFile()));
        assertFalse(r.text().contains("FOREIGN-CODE-RAN"), r.text());
        if (outcome.equals("loads")) {
            assertLoaded(r);
            String loaded = value.equals("loopback") ? cache.toRealPath() + "/loopback-" : file.toRealPath().toString();
            assertTrue(mappedLibraries(r).get(0).startsWith(loaded), r.text());
            return;
        }
        assertEquals("zvJniConnect: the connection library " + file.toRealPath() + " named by zv.connect.library is "
                + "not loaded: others may change it: " + outcome.replace("{folder}", folder.toRealPath().toString())
                .replace("{file}", file.toRealPath().toString()) + "; keep it where only you (and root) may write, on "
                + "every folder of its path", failure(r));
    }

    // ---- every file the loader may load, and every reason to refuse one -------------------------------------------

    /**
     * Each place a file to load comes from, with each reason there is to refuse that file: what the loader does and
     * the message that names the file and the reason. {file} is the planted file's real path, {folder} its folder's.
     * Found on LD_LIBRARY_PATH, a file is passed over and named when nothing else is found, and a good one after it
     * is taken; named, or found as the module on java.library.path, it is refused; in the cache it is replaced by
     * the jar's module. A file another class loader of this VM holds is used as it is (a library), gets a copy (the
     * cached module), or fails the second class loader (a module outside the cache, which the VM gives one alone).
     */
    @ParameterizedTest(name = "{0}: {1}")
    @CsvSource(delimiter = '|', value = {
        "LD_LIBRARY_PATH     | another architecture         | passed over {file} (built for aarch64)",
        "LD_LIBRARY_PATH     | not ELF                      | passed over {file} (not a library: it has no ELF header)",
        "LD_LIBRARY_PATH     | a Windows library            | passed over {file} (a Windows library (PE))",
        "LD_LIBRARY_PATH     | lacking operations           | passed over {file} (it lacks the operation zvcVersion)",
        "LD_LIBRARY_PATH     | others may write to it       | passed over {file} (others may change it: {file} is refused: others may write to it)",
        "LD_LIBRARY_PATH     | its group may write to it    | passed over {file} (others may change it: {file} is refused: its group may write to it)",
        "LD_LIBRARY_PATH     | its folder others may write  | passed over {file} (others may change it: {folder} is refused: others may write to it)",
        "LD_LIBRARY_PATH     | another account's            | passed over {file} (others may change it: {file} is refused: it belongs to nobody)",
        "LD_LIBRARY_PATH     | held by another class loader | loads",
        "zv.connect.library  | another architecture         | the connection library {file} is built for aarch64; this VM runs on x86_64, so it is not loaded",
        "zv.connect.library  | not ELF                      | the connection library {file} is not a library at all: it has no ELF header, so it is not loaded",
        "zv.connect.library  | lacking operations           | the connection library {file} lacks the operation zvcVersion, so it is another version of zvDllConnect than libzvJniConnect.so was built for",
        "zv.connect.library  | others may write to it       | the connection library {file} named by zv.connect.library is not loaded: others may change it: {file} is refused: others may write to it; ",
        "zv.connect.library  | its folder others may write  | the connection library {file} named by zv.connect.library is not loaded: others may change it: {folder} is refused: others may write to it; ",
        "zv.connect.library  | another account's            | the connection library {file} named by zv.connect.library is not loaded: others may change it: {file} is refused: it belongs to nobody; ",
        "zv.connect.library  | held by another class loader | loads",
        "zv.connect.jni.path | another architecture         | the native module {file} is built for aarch64; this VM runs on x86_64, so it is not loaded",
        "zv.connect.jni.path | not ELF                      | the native module {file} is not a library at all: it has no ELF header, so it is not loaded",
        "zv.connect.jni.path | lacking operations           | the file {file} named by zv.connect.jni.path is not the module zvJniConnect: it has none of the module's native methods",
        "zv.connect.jni.path | others may write to it       | the native module {file} named by zv.connect.jni.path is not loaded: others may change it: {file} is refused: others may write to it; ",
        "zv.connect.jni.path | its folder others may write  | the native module {file} named by zv.connect.jni.path is not loaded: others may change it: {folder} is refused: others may write to it; ",
        "zv.connect.jni.path | held by another class loader | the native module {file} named by zv.connect.jni.path is loaded by another class loader of this VM already, ",
        "java.library.path   | another architecture         | the native module {file} is built for aarch64; this VM runs on x86_64, so it is not loaded",
        "java.library.path   | not ELF                      | the native module {file} is not a library at all: it has no ELF header, so it is not loaded",
        "java.library.path   | lacking operations           | the file {file} found on java.library.path is not the module zvJniConnect: it has none of the module's native methods",
        "java.library.path   | others may write to it       | the native module {file} found on java.library.path is not loaded: others may change it: {file} is refused: others may write to it; ",
        "java.library.path   | its group may write to it    | the native module {file} found on java.library.path is not loaded: others may change it: {file} is refused: its group may write to it; ",
        "java.library.path   | held by another class loader | the native module {file} found on java.library.path is loaded by another class loader of this VM already, ",
        "the cache           | another architecture         | replaced",
        "the cache           | not ELF                      | replaced",
        "the cache           | lacking operations           | replaced",
        "the cache           | others may write to it       | replaced",
        "the cache           | held by another class loader | loads",
    })
    void everyFileToLoadIsRefusedForEveryReasonNamingIt(String from, String reason, String outcome) throws Exception {
        boolean library = from.equals("LD_LIBRARY_PATH") || from.equals("zv.connect.library");
        boolean held = reason.equals("held by another class loader");
        Path folder = Files.createDirectory(work.resolve("planted"));
        if (from.equals("the cache")) {
            assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
            folder = onlyVersionFolder();
        }
        Path file = plant(reason, folder.resolve(library ? "libzvDllConnect.so" : "libzvJniConnect.so"), library);
        List<String> args = new ArrayList<>();
        Map<String, String> env = new HashMap<>(loopbackOnLibraryPath());
        String libraryPath = emptyLibraryPath.toString();
        switch (from) {
            case "LD_LIBRARY_PATH":
                env.put("LD_LIBRARY_PATH", folder.toString());
                break;
            case "zv.connect.library":
                args.add("-D" + NativeLoader.LIBRARY + "=" + file);
                env = noLibraryPath();
                break;
            case "zv.connect.jni.path":
                args.add("-D" + NativeLoader.JNI_PATH + "=" + file);
                break;
            case "java.library.path":
                libraryPath = folder.toString();
                break;
            default:
                break;
        }
        List<String> vmArgs = new ArrayList<>(List.of("-Djava.library.path=" + libraryPath,
                "-Dzv.connect.cache=" + cache));
        vmArgs.addAll(args);
        if (held) {
            // Two class loaders at once, each with the complete jar of its own; the report says which was held.
            vmArgs.add("-Dzv.connect.debug=true");
            // The debug lines go to standard error, apart from the lines the class loaders say.
            ChildVm.Result r = ChildVm.finish(ChildVm.startApart(ChildVm.command(withClassPath(vmArgs, testJar()),
                    TwoLoaders.class, JAR.toString()), env));
            String out = r.text() + r.errorText();
            VmComplaints.assertNone(out);
            List<String> said = r.text().lines().filter(l -> l.matches("LOADER[12] .*")).collect(Collectors.toList());
            assertEquals(2, said.size(), out);
            if (outcome.equals("loads")) {
                for (String l : said) assertTrue(l.endsWith(LOOPBACK_VERSION), out);
                return;
            }
            String failed = "FAILED=java.lang.UnsatisfiedLinkError: zvJniConnect: " + fill(outcome, file, folder);
            assertTrue(r.errorText().contains("zvJniConnect: debug: " + file
                    + ": held by another class loader of this VM\n"), out);
            assertEquals(1, said.stream().filter(l -> l.endsWith(LOOPBACK_VERSION)).count(), out);
            assertEquals(1, said.stream().filter(l -> l.contains(failed)).count(), failed + " in " + out);
            return;
        }
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(withClassPath(vmArgs,
                JAR + File.pathSeparator + testJar()), LoadProbe.class), env));
        if (outcome.equals("replaced")) {
            assertLoaded(r);
            assertEquals(file.toString(), mappedModule(r), "the module loaded is the one in its place");
            assertEquals(bundledHash(), sha256(file), "the file in place holds the jar's module again");
            assertEquals("rw-------", permissions(file));
            return;
        }
        String failure = failure(r);
        assertFalse(r.text().contains("FOREIGN-CODE-RAN"), r.text());
        if (!from.equals("LD_LIBRARY_PATH")) {
            assertTrue(failure.startsWith("zvJniConnect: " + fill(outcome, file, folder)), failure);
            return;
        }
        assertTrue(failure.startsWith("zvJniConnect: the connection library libzvDllConnect.so was not found: looked "
                + "in LD_LIBRARY_PATH (" + folder + "), "), failure);
        assertTrue(failure.contains("; " + fill(outcome, file, folder) + "; install it "), failure);
        // A good library after it is taken.
        env.put("LD_LIBRARY_PATH", folder + File.pathSeparator + LOOPBACK.getParent());
        ChildVm.Result next = ChildVm.finish(ChildVm.start(ChildVm.command(withClassPath(vmArgs,
                JAR + File.pathSeparator + testJar()), LoadProbe.class), env));
        assertLoaded(next);
        assertEquals(List.of(LOOPBACK.toRealPath().toString()), mappedLibraries(next), next.text());
    }

    /**
     * Puts at {@code file} a file with {@code reason} to be refused: a connection library when {@code library}, else
     * a module. The files of the class-loader rows are good ones. Returns its real path.
     */
    private Path plant(String reason, Path file, boolean library) throws Exception {
        Path good = library ? LOOPBACK : MODULE;
        Files.deleteIfExists(file);
        switch (reason) {
            case "another architecture": {
                java.nio.ByteBuffer b = java.nio.ByteBuffer.allocate(LibraryHeader.SIZE)
                        .order(java.nio.ByteOrder.LITTLE_ENDIAN);
                b.put(new byte[] {0x7f, 'E', 'L', 'F', 2, 1, 1, 0});
                b.putShort(18, (short) 183);
                Files.write(file, b.array());
                break;
            }
            case "not ELF":
                Files.writeString(file, "#!/bin/sh\n" + "echo this is no library\n".repeat(20));
                break;
            case "a Windows library":
                Files.write(file, windowsLibraryHeader());
                break;
            case "lacking operations":
                Files.copy(library ? VARIANTS.resolve("lacks-zvcVersion/libzvDllConnect.so") : LOOPBACK, file);
                break;
            case "others may write to it":
                Files.copy(good, file);
                Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rw-rw-rw-"));
                break;
            case "its group may write to it":
                Files.copy(good, file);
                Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rw-rw-r--"));
                break;
            case "its folder others may write":
                Files.copy(good, file);
                Files.setPosixFilePermissions(file.getParent(), PosixFilePermissions.fromString("rwxrwxrwx"));
                break;
            case "another account's":
                Files.copy(good, file);
                giveToAnotherUser(file);
                break;
            default:
                Files.copy(good, file);
                break;
        }
        return file.toRealPath();
    }

    private static String fill(String outcome, Path file, Path folder) throws IOException {
        return outcome.replace("{file}", file.toString()).replace("{folder}", folder.toRealPath().toString());
    }

    /**
     * A loopback jar of this platform alone, its module named as the loopback's is (an automatic one: the test VMs of
     * Java 11 have no compiler for a descriptor).
     */
    private Path loopbackJar() throws IOException {
        Path jar = work.resolve("loopback.jar");
        java.util.jar.Manifest manifest = new java.util.jar.Manifest();
        manifest.getMainAttributes().put(java.util.jar.Attributes.Name.MANIFEST_VERSION, "1.0");
        manifest.getMainAttributes().putValue("Automatic-Module-Name", NativeLoader.LOOPBACK_MODULE);
        try (java.util.jar.JarOutputStream out = new java.util.jar.JarOutputStream(Files.newOutputStream(jar),
                manifest)) {
            out.putNextEntry(new java.util.jar.JarEntry(NativeLoader.LOOPBACK_FOLDER + "linux-x86_64/libzvDllConnect.so"));
            out.write(Files.readAllBytes(LOOPBACK));
            out.closeEntry();
        }
        return jar;
    }

    /** {@code vmArgs} with {@code classPath} after them. */
    private static List<String> withClassPath(List<String> vmArgs, Object classPath) {
        List<String> all = new ArrayList<>(vmArgs);
        all.addAll(List.of("-cp", classPath.toString()));
        return all;
    }

    // ---- what a killed VM leaves, what the cache keeps -------------------------------------------------------------

    /** What a VM killed at the wrong moment leaves behind never blocks a later start, and is cleared by it. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"a half-written temporary file", "a copy for another class loader",
        "a private folder of a VM that ended"})
    void whatAKilledVmLeftDoesNotBlockTheNextStart(String leftover) throws Exception {
        List<String> args = new ArrayList<>();
        Path left;
        if (leftover.startsWith("a private folder")) {
            // The temporary folder's name is taken, so each VM makes a private folder beside it.
            Path tmp = Files.createDirectory(work.resolve("tmp"), PosixFilePermissions.asFileAttribute(
                    PosixFilePermissions.fromString("rwx------")));
            String uid = String.valueOf(Files.getAttribute(Path.of("/proc/self"), "unix:uid"));
            Files.createFile(tmp.resolve("zvJniConnect-" + uid));
            left = Files.createDirectory(tmp.resolve("zvJniConnect-" + uid + "." + endedPid() + ".123"));
            Files.write(left.resolve("libzvJniConnect.so"), new byte[330_000]);
            args.addAll(List.of("-Djava.io.tmpdir=" + tmp, "-Duser.home=/", "-Djava.library.path=" + emptyLibraryPath,
                    "-cp", JAR + File.pathSeparator + testJar()));
            Map<String, String> env = new HashMap<>(loopbackOnLibraryPath());
            env.put("XDG_CACHE_HOME", null);
            ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(args, LoadProbe.class), env));
            assertLoaded(r);
            // Removed right after the load: the process maps a file whose name is gone.
            assertTrue(Pattern.compile("(?m)^MAPPED=" + Pattern.quote(tmp.toRealPath() + "/zvJniConnect-" + uid + ".")
                    + ".*/libzvJniConnect\\.so \\(deleted\\)$").matcher(r.text()).find(), r.text());
            try (Stream<Path> rest = Files.list(tmp)) {
                assertEquals(List.of("zvJniConnect-" + uid), rest.map(p -> p.getFileName().toString())
                        .collect(Collectors.toList()), "the ended VM's folder and this VM's own are gone");
            }
            return;
        }
        assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
        Path versionFolder = onlyVersionFolder();
        Path module = versionFolder.resolve("libzvJniConnect.so");
        byte[] good = Files.readAllBytes(module);
        if (leftover.startsWith("a half-written")) {
            Files.delete(module);
            left = Files.write(versionFolder.resolve(".libzvJniConnect.so.tmp"), java.util.Arrays.copyOf(good, 1000));
        } else {
            left = Files.write(versionFolder.resolve(".libzvJniConnect.so-4711"), good);
        }
        Files.setPosixFilePermissions(left, PosixFilePermissions.fromString("rw-------"));
        assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
        assertFalse(Files.exists(left), left + " is cleared");
        assertEquals(bundledHash(), sha256(module));
    }

    /**
     * The cache keeps what running VMs use and removes the rest: another version's folder that nobody uses, the
     * folder of a library that no longer exists; another version's folder that a running VM holds stays, and so
     * does every folder the loader did not mark as its own, whatever its name and files (a lock among them).
     */
    @Test
    void theCacheKeepsWhatIsInUseAndRemovesTheRest() throws Exception {
        Path gone = Files.copy(VARIANTS.resolve("libzvloopback-nosoname.so"), work.resolve("libgone.so"));
        assertLoaded(runProbe(List.of("-Dzv.connect.library=" + gone), noLibraryPath()));
        Path versionFolder = onlyVersionFolder();
        Path withGone;
        try (Stream<Path> s = Files.list(versionFolder)) {
            withGone = s.filter(p -> p.getFileName().toString().startsWith("with-")).findFirst().orElseThrow();
        }
        Files.delete(gone);
        Path unused = Files.createDirectory(cache.resolve("0.9.0-0123456789abcdef"),
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        Files.write(unused.resolve("libzvJniConnect.so"), new byte[1000]);
        Files.createFile(unused.resolve(".lock"));
        Files.createFile(unused.resolve(CacheSweep.MADE_BY_LOADER));
        // Folders of the same form that the loader did not make are the user's: one with a lock of its own (a
        // build tool's, say), one with nothing.
        Path usersOwn = Files.createDirectory(cache.resolve("backup-0123456789abcdef"));
        Path usersLocked = Files.createDirectory(cache.resolve("build-0123456789abcdef"));
        Files.createFile(usersLocked.resolve(".lock"));
        // A mark that another account put there, or a marked folder of another account's (as root can make them),
        // is not the loader's.
        boolean root = "root".equals(System.getProperty("user.name"));
        Path othersMark = Files.createDirectory(cache.resolve("0.7.0-0123456789abcdef"));
        Files.createFile(othersMark.resolve(".lock"));
        Path mark = Files.createFile(othersMark.resolve(CacheSweep.MADE_BY_LOADER));
        if (root) giveToAnotherUser(mark);
        Path othersFolder = Files.createDirectory(cache.resolve("0.6.0-0123456789abcdef"));
        Files.createFile(othersFolder.resolve(".lock"));
        Files.createFile(othersFolder.resolve(CacheSweep.MADE_BY_LOADER));
        if (root) giveToAnotherUser(othersFolder);
        Path used = Files.createDirectory(cache.resolve("0.8.0-fedcba9876543210"),
                PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------")));
        Files.createFile(used.resolve(".lock"));
        Files.createFile(used.resolve(CacheSweep.MADE_BY_LOADER));
        Path notOurs = Files.createDirectory(cache.resolve("notes"));
        Process holder = ChildVm.start(ChildVm.command(List.of("-cp", testJar().toString()), HoldLock.class,
                used.resolve(".in-use").toString(), "shared"), Map.of());
        try (java.io.BufferedReader out = new java.io.BufferedReader(new java.io.InputStreamReader(
                holder.getInputStream(), StandardCharsets.UTF_8))) {
            assertEquals("LOCKED", out.readLine());
            assertLoaded(runProbe(List.of(), loopbackOnLibraryPath()));
        } finally {
            holder.getOutputStream().close();
            if (!holder.waitFor(60, TimeUnit.SECONDS)) holder.destroyForcibly();
        }
        assertFalse(Files.exists(unused), "another version's folder nobody uses is removed");
        assertFalse(Files.exists(withGone), "the folder of a library that is gone is removed");
        assertTrue(Files.exists(used), "a folder a running VM uses stays");
        assertTrue(Files.exists(notOurs), "what the loader did not make stays");
        assertTrue(Files.exists(usersOwn), "what the loader did not make stays, whatever its name");
        assertTrue(Files.exists(usersLocked.resolve(".lock")), "what the loader did not make stays, lock and all");
        assertEquals(root, Files.exists(othersMark), "a folder with another account's mark stays");
        assertEquals(root, Files.exists(othersFolder), "another account's marked folder stays");
        assertTrue(Files.exists(versionFolder.resolve("libzvJniConnect.so")));
    }

    /** A process id that no process has now. */
    private static long endedPid() throws Exception {
        Process p = new ProcessBuilder("true").start();
        p.waitFor();
        long pid = p.pid();
        assumeTrue(!Files.exists(Path.of("/proc", String.valueOf(pid))), "the ended process's id was taken again");
        return pid;
    }

    // ---- seeing what loaded ----------------------------------------------------------------------------------------

    /** The debug switch prints each candidate, why one was refused, and the files loaded, to standard error. */
    @Test
    void theDebugSwitchPrintsEachCandidateWhyItWasRefusedAndTheFileLoaded() throws Exception {
        Path open = Files.createDirectory(work.resolve("open"));
        Files.setPosixFilePermissions(open, PosixFilePermissions.fromString("rwxrwxrwx"));
        Path tmp = Files.createDirectory(work.resolve("tmp"));
        List<String> cmd = ChildVm.command(List.of("-Djava.library.path=" + emptyLibraryPath, "-Duser.home=" + open,
                "-Djava.io.tmpdir=" + tmp, "-Dzv.connect.debug=true", "-cp", JAR + File.pathSeparator + testJar()),
                LoadProbe.class);
        // Standard error apart from standard output, to tell the one from the other.
        ProcessBuilder pb = new ProcessBuilder(cmd);
        pb.environment().remove("XDG_CACHE_HOME");
        pb.environment().put("LD_LIBRARY_PATH", LOOPBACK.getParent().toString());
        Process child = pb.start();
        byte[] stdout = child.getInputStream().readAllBytes();
        String err = new String(child.getErrorStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(child.waitFor(120, TimeUnit.SECONDS), err);
        assertEquals(0, child.exitValue(), err);
        assertFalse(new String(stdout, StandardCharsets.UTF_8).contains("zvJniConnect: debug:"), "standard error only");
        String d = "zvJniConnect: debug: ";
        for (String line : List.of(d + "platform linux-x86_64",
                d + emptyLibraryPath.resolve("libzvJniConnect.so") + " (java.library.path): not there",
                d + LOOPBACK + " (LD_LIBRARY_PATH): taken",
                d + "loaded the connection library " + LOOPBACK,
                d + open + "/.cache/zvJniConnect (user.home): refused: " + open.toRealPath() + " is refused: others "
                        + "may write to it",
                d + "loaded the native module " + tmp.toRealPath())) {
            assertTrue(err.contains(line), line + " in:\n" + err);
        }
    }

    /** java -jar of the complete jar says what loads, or why nothing does. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"loads", "a library lacking an operation"})
    void javaDashJarReportsWhatLoaded(String kind) throws Exception {
        boolean loads = kind.equals("loads");
        Path library = loads ? LOOPBACK : VARIANTS.resolve("lacks-zvcVersion/libzvDllConnect.so");
        List<String> cmd = ChildVm.command(List.of("-Djava.library.path=" + emptyLibraryPath, "-Dzv.connect.cache="
                + cache, "-jar", JAR.toString()), LoadProbe.class);
        // No main class: the jar's own.
        cmd.remove(LoadProbe.class.getName());
        ChildVm.Result r = ChildVm.finish(ChildVm.start(cmd, Map.of("LD_LIBRARY_PATH", library.getParent().toString())));
        String out = r.text();
        VmComplaints.assertNone(out);
        assertTrue(out.contains("  platform linux-x86_64\n"), out);
        if (!loads) {
            assertEquals(1, r.exitCode, out);
            assertTrue(out.contains("  " + library + " (LD_LIBRARY_PATH): passed over: it lacks the operation "
                    + "zvcVersion\n"), out);
            assertTrue(out.contains("not loaded: zvJniConnect: the connection library libzvDllConnect.so was not found:"
                    + " looked in "), out);
            return;
        }
        assertTrue(out.contains("  " + library + " (LD_LIBRARY_PATH): taken\n"), out);
        assertEquals(0, r.exitCode, out);
        assertTrue(out.contains("module: " + cache.toRealPath()), out);
        assertTrue(out.contains("connection library: " + LOOPBACK + "\n"), out);
        assertTrue(out.contains("library version: zvloopback "), out);
        assertTrue(out.contains("operations the library lacks: none of 24\n"), out);
    }

    /**
     * java -jar of the complete jar with --export: this platform's module, or every platform's (also from a platform
     * the loader does not know, with no setting to print), each as the jar's index has it, and the setting that loads
     * it, also over what an export cut short left, in a folder of the user's that keeps its mode; a folder another
     * account may change, a file in the folder's place, a platform the loader does not know, refused with nothing
     * written, and a file system too full for the module left with no file (as root, which mounts it); no folder,
     * two, or an option in its place, the usage; and the jar of the classes alone, which has nothing to export, sends
     * the user to the complete jar.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"this platform", "every platform", "every platform, on a platform the loader does not know",
        "over a temporary file left", "a folder others may write", "a file in its place", "a full file system",
        "on a platform the loader does not know", "no folder", "two folders", "an option in the folder's place",
        "the classes' jar"})
    void javaDashJarExportWritesTheCheckedModules(String kind) throws Exception {
        Path shared = Files.createDirectory(work.resolve("shared"));
        Path folder = shared.resolve("image");
        if (kind.startsWith("a folder others")) Files.setPosixFilePermissions(shared, PosixFilePermissions.fromString("rwxrwxrwx"));
        if (kind.startsWith("a file")) Files.createFile(folder);
        boolean full = kind.equals("a full file system");
        if (full) {
            assumeTrue(Mounts.tmpfs(Files.createDirectory(folder), "size=16k,mode=0755"),
                    "skipped: a tmpfs cannot be mounted here (needs root)");
        }
        try {
            exportInto(kind, shared, folder);
        } finally {
            if (full) Mounts.unmount(folder);
        }
    }

    private void exportInto(String kind, Path shared, Path folder) throws Exception {
        if (kind.startsWith("over")) {
            Files.write(Files.createDirectories(folder.resolve("linux-x86_64")).resolve(".libzvJniConnect.so.tmp"),
                    new byte[1000]);
            Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwx------"));
        }
        List<String> args = new ArrayList<>(kind.equals("the classes' jar")
                ? List.of("-cp", Path.of(JarCommands.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                        .toString(), JarCommands.class.getName(), "--export")
                : List.of("-jar", JAR.toString(), "--export"));
        if (kind.startsWith("an option")) args.add("--folder");
        else if (!kind.equals("no folder")) args.add(folder.toString());
        if (kind.equals("two folders")) args.add(shared.resolve("other").toString());
        if (kind.startsWith("every platform")) args.add("--all-platforms");
        boolean unknown = kind.endsWith("the loader does not know");
        // With the strictest umask, what other accounts are to read must still be readable by them.
        List<String> cmd = new ArrayList<>(List.of("sh", "-c", "umask 077 && exec \"$@\"", "sh"));
        cmd.addAll(ChildVm.command(unknown ? List.of("-Dos.arch=riscv64") : List.of(), LoadProbe.class));
        cmd.remove(LoadProbe.class.getName());
        cmd.addAll(args);
        // In a folder of the test's own: an option taken for a folder would be made there.
        ChildVm.Result r = ChildVm.finish(ChildVm.start(cmd, noLibraryPath(), shared.toFile()));
        String out = r.text();
        VmComplaints.assertNone(out);
        String usage = "usage: java -jar zvjniconnect-<version>.jar --export <folder> [--all-platforms]";
        Map<String, String> refusals = Map.of("no folder", usage, "two folders", usage,
                "an option in the folder's place", usage,
                "a file in its place", "the modules cannot be written into " + folder
                        + ": java.nio.file.FileAlreadyExistsException: " + folder,
                "a folder others may write", "the modules are not written into " + folder + ": " + shared.toRealPath()
                        + " is refused: others may write to it",
                "on a platform the loader does not know", "this jar has no native module for "
                        + LoaderMessages.unknownPlatform(System.getProperty("os.name"), "riscv64") + "; it has "
                        + String.join(", ", bundledPlatforms()) + " (--all-platforms exports them)",
                "the classes' jar", "this jar carries no native modules: export from the complete jar",
                "a full file system", "the modules cannot be written into " + folder
                        + ": java.io.IOException: No space left on device");
        if (refusals.containsKey(kind)) {
            assertEquals(refusals.get(kind).equals(usage) ? 2 : 1, r.exitCode, out);
            assertTrue(out.contains(refusals.get(kind)), out);
            assertFalse(out.contains("\tat "), "a refusal in words, not an exception's trace: " + out);
            assertFalse(Files.exists(shared.resolve("--folder")), "nothing written");
            // What can be told from the arguments and the jar alone is refused before any folder is made.
            if (refusals.get(kind).equals(usage) || kind.contains("does not know") || kind.startsWith("the classes")) {
                assertFalse(Files.exists(folder), "no folder made");
            }
            if (Files.isDirectory(folder)) {
                try (Stream<Path> s = Files.walk(folder)) {
                    assertEquals(List.of(), s.filter(Files::isRegularFile).collect(Collectors.toList()),
                            "nothing written");
                }
            }
            return;
        }
        assertEquals(0, r.exitCode, out);
        List<String> platforms = kind.startsWith("every platform") ? bundledPlatforms() : List.of("linux-x86_64");
        try (Stream<Path> s = Files.list(folder)) {
            assertEquals(platforms, s.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList()));
        }
        try (Stream<Path> s = Files.walk(folder)) {
            assertEquals(List.of(), s.filter(p -> p.toString().endsWith(".tmp")).collect(Collectors.toList()));
        }
        for (String platform : platforms) {
            String[] fileAndHash = index().getProperty(platform).split(" ");
            Path file = folder.resolve(platform).resolve(fileAndHash[0]);
            assertEquals(fileAndHash[1], sha256(file), platform);
            assertEquals("rw-r--r--", permissions(file));
            assertEquals("rwxr-xr-x", permissions(file.getParent()));
            assertTrue(out.contains("wrote " + file + " (" + platform + ", SHA-256 " + fileAndHash[1] + ")\n"), out);
        }
        assertEquals(kind.startsWith("over") ? "rwx------" : "rwxr-xr-x", permissions(folder),
                kind.startsWith("over") ? "the user's own folder keeps its mode" : "made by the export");
        if (unknown) {
            assertFalse(out.contains("-D" + NativeLoader.JNI_PATH), "no module of this platform to name: " + out);
            return;
        }
        Path mine = folder.resolve("linux-x86_64/libzvJniConnect.so");
        assertTrue(out.endsWith("-Dzv.connect.jni.path=" + mine + "\n"), out);
        ChildVm.Result loaded = runProbe(List.of("-Dzv.connect.jni.path=" + mine), loopbackOnLibraryPath());
        assertLoaded(loaded);
        assertEquals(mine.toString(), mappedModule(loaded));
    }

    // ---- helpers ---------------------------------------------------------------------------------------------------

    private ChildVm.Result runProbe(List<String> extra, Map<String, String> env) throws Exception {
        return ChildVm.finish(ChildVm.start(ChildVm.command(childArgs(extra), LoadProbe.class), env));
    }

    /** The VM option that has the load-moment agent call {@code probe}'s atLoad as each file is about to load. */
    private static String atLoad(Class<?> probe) {
        return "-agentpath:" + LOAD_MOMENT + "=" + probe.getName().replace('.', '/');
    }

    private List<String> childArgs(List<String> extra) throws Exception {
        List<String> args = new ArrayList<>(List.of("-Djava.library.path=" + emptyLibraryPath,
                "-Dzv.connect.cache=" + cache, "-cp", JAR + File.pathSeparator + testJar()));
        args.addAll(extra);
        return args;
    }

    private static Path testJar() throws Exception {
        return Path.of(LoadProbe.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    }

    private static Map<String, String> loopbackOnLibraryPath() {
        return Map.of("LD_LIBRARY_PATH", LOOPBACK.getParent().toString());
    }

    private static Map<String, String> noLibraryPath() {
        Map<String, String> env = new HashMap<>();
        env.put("LD_LIBRARY_PATH", null);
        return env;
    }

    private static void assertLoaded(ChildVm.Result r) {
        String out = r.text();
        assertEquals(0, r.exitCode, out);
        assertTrue(out.contains(LOOPBACK_VERSION), out);
        VmComplaints.assertNone(out);
    }

    private static String failure(ChildVm.Result r) {
        String out = r.text();
        assertEquals(3, r.exitCode, "the VM lives on to report the error: " + out);
        VmComplaints.assertNone(out);
        Matcher m = Pattern.compile("(?m)^FAILED=(.*)$").matcher(out);
        assertTrue(m.find(), out);
        String failure = m.group(1);
        assertFalse(failure.contains("(null)"), failure);
        return failure;
    }

    private static void assertSaidOnce(String text, String part) {
        int first = text.indexOf(part);
        assertTrue(first >= 0, part + " in " + text);
        assertEquals(-1, text.indexOf(part, first + part.length()), "said twice: " + part + " in " + text);
    }

    private static List<String> mappedLibraries(ChildVm.Result r) {
        return r.text().lines().filter(l -> l.startsWith("MAPPED=")).map(l -> l.substring("MAPPED=".length()))
                .filter(f -> !f.endsWith("libzvJniConnect.so")).collect(Collectors.toList());
    }

    private static String mappedModule(ChildVm.Result r) {
        List<String> modules = r.text().lines().filter(l -> l.startsWith("MAPPED=") && l.endsWith("libzvJniConnect.so"))
                .map(l -> l.substring("MAPPED=".length())).collect(Collectors.toList());
        assertEquals(1, modules.size(), r.text());
        return modules.get(0);
    }

    private Path onlyVersionFolder() throws IOException {
        try (Stream<Path> s = Files.list(cache)) {
            List<Path> folders = s.filter(Files::isDirectory).collect(Collectors.toList());
            assertEquals(1, folders.size(), folders.toString());
            return folders.get(0);
        }
    }

    /** Gives {@code file} to the user nobody (which takes root), and returns that user's name. */
    private static String giveToAnotherUser(Path file) throws IOException {
        assumeTrue("root".equals(System.getProperty("user.name")), "skipped: only root can give a file away");
        var nobody = file.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody");
        Files.setOwner(file, nobody);
        return nobody.getName();
    }

    private static int countReady(Path folder) throws IOException {
        try (Stream<Path> s = Files.list(folder)) {
            return (int) s.filter(p -> p.getFileName().toString().startsWith("ready-")).count();
        }
    }

    private static String permissions(Path p) throws IOException {
        return PosixFilePermissions.toString(Files.getPosixFilePermissions(p, java.nio.file.LinkOption.NOFOLLOW_LINKS));
    }

    private static Properties index() throws IOException {
        try (JarFile jar = new JarFile(JAR.toFile()); InputStream in = jar.getInputStream(jar.getEntry(JarIndex.INDEX))) {
            Properties p = new Properties();
            p.load(in);
            return p;
        }
    }

    private static String versionFolderName() throws IOException {
        return index().getProperty("version") + "-" + bundledHash().substring(0, 16);
    }

    private static String bundledHash() throws IOException {
        return index().getProperty("linux-x86_64").split(" ")[1];
    }

    private static List<String> bundledPlatforms() throws IOException {
        // The index lists each platform's tracing library too, under trace.<platform>.
        return index().stringPropertyNames().stream().filter(k -> !k.equals("version") && !k.startsWith("trace."))
                .sorted().collect(Collectors.toList());
    }

    /** The first bytes of a Windows x64 DLL: a DOS stub pointing at a PE header. */
    private static byte[] windowsLibraryHeader() {
        java.nio.ByteBuffer b = java.nio.ByteBuffer.allocate(512).order(java.nio.ByteOrder.LITTLE_ENDIAN);
        b.put(new byte[] {'M', 'Z'});
        b.putInt(0x3c, 0x80);
        b.position(0x80);
        b.put(new byte[] {'P', 'E', 0, 0});
        b.putShort((short) 0x8664);
        return b.array();
    }

    private static String sha256(Path file) throws Exception {
        StringBuilder hex = new StringBuilder();
        for (byte b : MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(file))) {
            hex.append(String.format("%02x", b));
        }
        return hex.toString();
    }
}
