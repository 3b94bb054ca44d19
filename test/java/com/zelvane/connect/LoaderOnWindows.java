package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.*;
import static org.junit.jupiter.api.Assumptions.assumeFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.zelvane.connect.testing.ChildVm;
import com.zelvane.connect.testing.HoldLock;
import com.zelvane.connect.testing.LoadProbe;
import com.zelvane.connect.testing.TwoLoaders;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.AclEntry;
import java.nio.file.attribute.AclEntryPermission;
import java.nio.file.attribute.AclEntryType;
import java.nio.file.attribute.AclFileAttributeView;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Comparator;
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
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestInfo;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The loader in a Windows VM, as users there meet it: child VMs with the complete jar, the loopback's DLL named by
 * {@code zv.connect.library}, nothing on {@code java.library.path}, and {@code LOCALAPPDATA} and
 * {@code java.io.tmpdir} of the test's own. Owners and ACLs are the ones Windows reports through the VM.
 *
 * <p>Under wine every account but the user's own shows as one principal, and no file carries another account's ACL
 * entry; the decisions on those are {@link LoaderDecisionsTest}'s, on synthetic ACLs. Wine's network interface listing also
 * ends Temurin 21 and later in a fatal error, and seeding {@code SecureRandom} lists the interfaces: nothing here
 * makes a random name in the test's own VM (no {@code @TempDir}), and the cases where the loader makes one are left
 * to Temurin 11 there.
 */
class LoaderOnWindows {
    private static final Path JAR = Path.of(System.getProperty("zv.test.jar"));
    private static final Path LIBRARY = Path.of(System.getProperty("zv.test.library"));
    /** A folder that belongs to another account, made by the runner where it can (as root); empty otherwise. */
    private static final String OTHERS = System.getProperty("zv.test.others", "");
    private static final boolean WINE = Boolean.getBoolean("zv.test.wine");
    private static final String LOOPBACK_VERSION = "VERSION=zvloopback 1.0.0";
    private static final String MODULE_FILE = "zvJniConnect.dll";
    private static final String EVERYONE = "Everyone";

    private static Path scratch;
    private static int cases;

    private Path work;
    private Path local;
    private Path tmp;

    @BeforeAll
    static void scratchFolder() throws IOException {
        assumeTrue(System.getProperty("os.name").startsWith("Windows"), "skipped: these are a Windows VM's");
        // Named by this VM alone: a random name would seed SecureRandom (see above).
        scratch = Path.of(System.getProperty("java.io.tmpdir"),
                "zvJniConnect-loader-" + Runtime.version().feature() + "-" + ProcessHandle.current().pid());
        removeTree(scratch);
        Files.createDirectories(scratch);
    }

    @AfterAll
    static void removeScratch() throws IOException {
        if (scratch != null) removeTree(scratch);
    }

    @BeforeEach
    void folders(TestInfo test) throws IOException {
        work = Files.createDirectories(scratch.resolve(++cases + "-" + test.getTestMethod().orElseThrow().getName()));
        local = Files.createDirectory(work.resolve("Local"));
        tmp = Files.createDirectory(work.resolve("Temp"));
    }

    // ---- the cache under LOCALAPPDATA -----------------------------------------------------------------------------

    /** Made by the first VM as the user's alone, as Windows reports it; reused by the next; replaced when changed. */
    @Test
    void theCacheUnderLocalAppDataIsTheUsersAloneReusedAndRepairedWhenChanged() throws Exception {
        assertLoaded(runProbe(List.of(), environment()));
        Path root = local.resolve("zvJniConnect");
        Path versionFolder = onlyVersionFolder(root);
        Path module = versionFolder.resolve(MODULE_FILE);
        assertEquals(bundledHash(), sha256(module), "the jar's module, under LOCALAPPDATA");
        try (Stream<Path> s = Files.list(tmp)) {
            assertEquals(List.of(), s.collect(Collectors.toList()), "nothing in java.io.tmpdir");
        }
        String me = me().getName();
        for (Path p : List.of(root, versionFolder, module)) {
            AclFileAttributeView view = Files.getFileAttributeView(p, AclFileAttributeView.class,
                    LinkOption.NOFOLLOW_LINKS);
            System.out.println(p + ": owner " + view.getOwner().getName() + ", ACL " + view.getAcl());
            assertEquals(me, view.getOwner().getName(), p.toString());
            assertNull(TrustedFolder.windowsRefusal(view.getOwner().getName(), view.getAcl(), me, true),
                    "as Windows reports it, nobody else may change " + p);
        }

        FileTime written = Files.getLastModifiedTime(module);
        assertLoaded(runProbe(List.of(), environment()));
        assertEquals(written, Files.getLastModifiedTime(module), "reused, not written again");

        Files.write(module, "not a module".getBytes(StandardCharsets.US_ASCII));
        assertLoaded(runProbe(List.of(), environment()));
        assertEquals(bundledHash(), sha256(module), "the file in place holds the jar's module again");
    }

    // ---- folders the loader refuses -------------------------------------------------------------------------------

    /** A folder on the way whose ACL lets everyone write, in the cache or above it: they could put in another module. */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"the cache folder", "a folder above the cache"})
    void aFolderEveryoneMayWriteIsRefused(String which) throws Exception {
        Path above = Files.createDirectory(work.resolve("shared"));
        Path cache = Files.createDirectory(above.resolve("cache"));
        Path open = which.equals("the cache folder") ? cache : above;
        String everyone = letEveryoneWrite(open);
        String failure = failure(runProbe(List.of("-Dzv.connect.cache=" + cache), environment()));
        assertTrue(failure.startsWith("zvJniConnect: the cache folder " + cache + " named by zv.connect.cache cannot"
                + " be used: " + open.toRealPath() + " is refused: " + everyone + " may change it; "), failure);
    }

    @Test
    void aRefusedLocalAppDataFolderIsPassedOverForTheTemporaryFolder() throws Exception {
        Path root = Files.createDirectory(local.resolve("zvJniConnect"));
        String everyone = letEveryoneWrite(root);
        ChildVm.Result r = runProbe(List.of(), environment());
        assertLoaded(r);
        Path inTemp = tmp.resolve("zvJniConnect-" + System.getProperty("user.name"));
        assertEquals(bundledHash(), sha256(onlyVersionFolder(inTemp).resolve(MODULE_FILE)));
        try (Stream<Path> s = Files.list(root)) {
            assertEquals(List.of(), s.collect(Collectors.toList()), "nothing written where " + everyone + " may");
        }
    }

    @Test
    void aFolderOfAnotherAccountIsRefused() throws Exception {
        assumeFalse(OTHERS.isEmpty(), "skipped: no folder of another account (the runner makes one as root)");
        Path others = Path.of(OTHERS);
        String owner = Files.getOwner(others, LinkOption.NOFOLLOW_LINKS).getName();
        System.out.println("another account's folder " + others + ": owner " + owner + ", ACL "
                + Files.getFileAttributeView(others, AclFileAttributeView.class).getAcl());
        if (WINE) {
            System.out.println("wine shows every other account as " + owner + " and no other account's ACL entries:"
                    + " LoaderDecisionsTest decides those on synthetic ACLs");
        }
        assertNotEquals(me().getName(), owner);
        Path cache = others.resolve("cache");
        String failure = failure(runProbe(List.of("-Dzv.connect.cache=" + cache), environment()));
        assertTrue(failure.startsWith("zvJniConnect: the cache folder " + cache + " named by zv.connect.cache cannot"
                + " be used: " + others.toRealPath() + " is refused: it belongs to " + owner + "; "), failure);
    }

    // ---- files the loader refuses -----------------------------------------------------------------------------------

    /**
     * A file of another architecture or format, found on PATH or named: found, it is passed over, named with its
     * reason when nothing else is found, and a good one after it is taken; named, it is refused naming it. A named
     * module that is some other library is refused; one that another class loader holds fails the second one.
     */
    @ParameterizedTest(name = "{0}: {1}")
    @CsvSource(delimiter = '|', value = {
        "PATH                | another architecture | passed over {file} (built for aarch64)",
        "PATH                | a Linux library      | passed over {file} (a Linux library (ELF))",
        "PATH                | not PE               | passed over {file} (not a library: it has no PE header)",
        "zv.connect.library  | another architecture | the connection library {file} is built for aarch64; this VM runs on x86_64, so it is not loaded",
        "zv.connect.library  | a Linux library      | the connection library {file} is a Linux library (ELF), not one for Windows, so it is not loaded",
        "zv.connect.jni.path | another architecture | the native module {file} is built for aarch64; this VM runs on x86_64, so it is not loaded",
        "zv.connect.jni.path | not PE               | the native module {file} is not a library at all: it has no PE header, so it is not loaded",
        "zv.connect.jni.path | lacking operations   | the file {file} named by zv.connect.jni.path is not the module zvJniConnect: it has none of the module's native methods",
        "zv.connect.jni.path | held by another class loader | the native module {file} named by zv.connect.jni.path is loaded by another class loader of this VM already, ",
    })
    void aFileOfAnotherArchitectureOrFormatIsRefusedNamingIt(String from, String reason, String outcome)
            throws Exception {
        Path folder = Files.createDirectory(work.resolve("planted"));
        boolean module = from.equals("zv.connect.jni.path");
        Path file = folder.resolve(module ? MODULE_FILE : LIBRARY.getFileName().toString());
        ByteBuffer b = ByteBuffer.allocate(LibraryHeader.SIZE).order(ByteOrder.LITTLE_ENDIAN);
        boolean held = reason.startsWith("held");
        if (reason.equals("lacking operations") || held) {
            Files.copy(held ? LIBRARY.resolveSibling(MODULE_FILE) : LIBRARY, file);
        } else if (reason.equals("another architecture")) {
            b.put(new byte[] {'M', 'Z'});
            b.putInt(0x3c, 0x80);
            b.position(0x80);
            b.put(new byte[] {'P', 'E', 0, 0});
            b.putShort((short) 0xaa64);
        } else if (reason.equals("a Linux library")) {
            b.put(new byte[] {0x7f, 'E', 'L', 'F', 2, 1, 1, 0});
            b.putShort(18, (short) 62);
        } else {
            b.put("this is no library at all, only some text".getBytes(StandardCharsets.US_ASCII));
        }
        if (!Files.exists(file)) Files.write(file, b.array());
        List<String> args = new ArrayList<>(childArgs(List.of()));
        Map<String, String> env = environment();
        if (!module) args.remove("-Dzv.connect.library=" + LIBRARY);
        if (from.equals("PATH")) {
            env.put("PATH", folder.toString());
        } else {
            args.add(0, "-D" + from + "=" + file);
        }
        if (held) {
            // Two class loaders at once, each with the complete jar of its own.
            args.set(args.indexOf("-cp") + 1, testJar().toString());
            ChildVm.Result r = ChildVm.finish(ChildVm.startApart(ChildVm.command(args, TwoLoaders.class,
                    JAR.toString()), env));
            String out = r.text() + r.errorText();
            assertNoComplaint(out);
            String failed = "FAILED=java.lang.UnsatisfiedLinkError: zvJniConnect: "
                    + outcome.replace("{file}", file.toRealPath().toString());
            List<String> said = r.text().lines().filter(l -> l.matches("LOADER[12] .*")).collect(Collectors.toList());
            assertEquals(2, said.size(), out);
            assertEquals(1, said.stream().filter(l -> l.contains(LOOPBACK_VERSION)).count(), out);
            assertEquals(1, said.stream().filter(l -> l.contains(failed)).count(), failed + " in " + out);
            return;
        }
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(args, LoadProbe.class), env));
        String failure = failure(r);
        if (!from.equals("PATH")) {
            assertTrue(failure.startsWith("zvJniConnect: " + outcome.replace("{file}", file.toRealPath().toString())),
                    failure);
            return;
        }
        assertTrue(failure.startsWith("zvJniConnect: the connection library " + LIBRARY.getFileName() + " was not "
                + "found: looked in "), failure);
        assertTrue(failure.contains(", PATH (" + folder + "); " + outcome.replace("{file}", file.toString())
                + "; install it "), failure);
        env.put("PATH", folder + ";" + LIBRARY.getParent());
        assertLoaded(ChildVm.finish(ChildVm.start(ChildVm.command(args, LoadProbe.class), env)));
    }

    // ---- the lock, a second class loader, removal at exit ---------------------------------------------------------

    @Test
    void theLockIsHeldAgainstAnotherProcessAndFreeOnceItEnds() throws Exception {
        Path lockPath = work.resolve(".lock");
        Process holder = ChildVm.start(ChildVm.command(List.of("-cp", testJar().toString()), HoldLock.class,
                lockPath.toString()), Map.of());
        boolean ended = false;
        try (BufferedReader out = new BufferedReader(new InputStreamReader(holder.getInputStream(),
                StandardCharsets.UTF_8))) {
            String said;
            do {
                said = out.readLine();  // past what the VM itself prints first (wine's affinity warning)
            } while (said != null && !said.equals("LOCKED"));
            assertEquals("LOCKED", said);
            try (FileChannel c = FileChannel.open(lockPath, StandardOpenOption.WRITE)) {
                UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
                        () -> CacheExtraction.lock(c, lockPath, 1000));
                assertEquals("zvJniConnect: the cache's lock " + lockPath + " is still held by another process after 1 "
                        + "s; end that process if it hangs, or set zv.connect.cache to another folder", e.getMessage());
            }
        } finally {
            holder.getOutputStream().close();
            ended = holder.waitFor(60, TimeUnit.SECONDS);
            if (!ended) holder.destroyForcibly();
        }
        assertTrue(ended, "the lock's holder ended when told");
        try (FileChannel c = FileChannel.open(lockPath, StandardOpenOption.WRITE)) {
            FileLock lock = CacheExtraction.lock(c, lockPath, 60_000);
            assertTrue(lock.isValid());
            lock.release();
        }
    }

    /** Each class loader gets the module: the shared file, or a copy of its own beside it, gone at exit. */
    @Test
    void twoClassLoadersAtOnceAndAThirdAfterThemAllLoad() throws Exception {
        assumeSecureRandomWorks();
        List<String> args = new ArrayList<>(childArgs(List.of()));
        args.set(args.indexOf("-cp") + 1, testJar().toString());
        ChildVm.Result r = ChildVm.finish(ChildVm.start(ChildVm.command(args, TwoLoaders.class, JAR.toString()),
                environment()));
        String out = r.text();
        assertEquals(0, r.exitCode, out);
        for (int n = 1; n <= 3; n++) assertTrue(out.contains("LOADER" + n + " " + LOOPBACK_VERSION), out);
        assertNoComplaint(out);
        try (Stream<Path> all = Files.walk(onlyVersionFolder(local.resolve("zvJniConnect")))) {
            List<String> modules = all.map(p -> p.getFileName().toString()).filter(f -> f.contains(MODULE_FILE))
                    .collect(Collectors.toList());
            assertEquals(List.of(MODULE_FILE), modules, "the copies are gone");
        }
    }

    /**
     * With no LOCALAPPDATA and the temporary folder's name taken, the module goes to a private folder of the VM.
     * Windows cannot remove a loaded module, and the VM keeps it loaded to its end, so the folder outlives the VM:
     * the next VM that makes one removes those whose VM has ended, and no other.
     */
    @Test
    void privateFoldersOfEndedVmsGoWhenTheNextOneIsMade() throws Exception {
        assumeSecureRandomWorks();
        Files.createFile(tmp.resolve("zvJniConnect-" + System.getProperty("user.name")));
        Map<String, String> env = environment();
        env.put("LOCALAPPDATA", null);

        assertLoaded(runProbe(List.of(), env));
        List<Path> ended = privateFolders();
        assertEquals(1, ended.size(), "the first VM's folder: " + ended);

        Process holder = ChildVm.start(ChildVm.command(childArgs(List.of()), LoadProbe.class, "hold"), env);
        boolean holderEnded = false;
        try {
            BufferedReader out = new BufferedReader(new InputStreamReader(holder.getInputStream(),
                    StandardCharsets.UTF_8));
            StringBuilder said = new StringBuilder();
            for (String line = out.readLine(); line != null && !line.equals("HOLDING"); line = out.readLine()) {
                said.append(line).append('\n');
            }
            assertTrue(said.toString().contains(LOOPBACK_VERSION), said.toString());
            List<Path> held = privateFolders();
            assertEquals(1, held.size(), "the ended VM's folder went, the running one's is made: " + held);
            assertFalse(held.contains(ended.get(0)));

            assertLoaded(runProbe(List.of(), env));
            List<Path> both = privateFolders();
            assertEquals(2, both.size(), "the running VM's folder stays: " + both);
            assertTrue(both.contains(held.get(0)), both.toString());
        } finally {
            holder.getOutputStream().close();
            holderEnded = holder.waitFor(60, TimeUnit.SECONDS);
            if (!holderEnded) holder.destroyForcibly();
        }
        assertTrue(holderEnded, "the holding VM ended when told");
        assertLoaded(runProbe(List.of(), env));
        assertEquals(1, privateFolders().size(), "only the last VM's folder is left: " + privateFolders());
    }

    // ---- helpers ---------------------------------------------------------------------------------------------------

    /** The private folders in the test's java.io.tmpdir. */
    private List<Path> privateFolders() throws IOException {
        try (Stream<Path> s = Files.list(tmp)) {
            return s.filter(p -> p.getFileName().toString().matches("zvJniConnect-[0-9]+")).sorted()
                    .collect(Collectors.toList());
        }
    }

    private ChildVm.Result runProbe(List<String> extra, Map<String, String> env) throws Exception {
        return ChildVm.finish(ChildVm.start(ChildVm.command(childArgs(extra), LoadProbe.class), env));
    }

    private List<String> childArgs(List<String> extra) throws Exception {
        Path noModules = work.resolve("no-modules-here");
        Files.createDirectories(noModules);
        List<String> args = new ArrayList<>(List.of("-Djava.library.path=" + noModules,
                "-Djava.io.tmpdir=" + tmp, "-Dzv.connect.library=" + LIBRARY,
                "-cp", JAR + java.io.File.pathSeparator + testJar()));
        args.addAll(extra);
        return args;
    }

    private Map<String, String> environment() {
        Map<String, String> env = new HashMap<>();
        env.put("LOCALAPPDATA", local.toString());
        return env;
    }

    /** Lets everyone write to {@code folder} through its ACL and returns the principal's name as Windows gives it. */
    private static String letEveryoneWrite(Path folder) throws IOException {
        AclFileAttributeView view = Files.getFileAttributeView(folder, AclFileAttributeView.class);
        UserPrincipal everyone = folder.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(EVERYONE);
        List<AclEntry> acl = new ArrayList<>(view.getAcl());
        acl.add(AclEntry.newBuilder().setType(AclEntryType.ALLOW).setPrincipal(everyone)
                .setPermissions(AclEntryPermission.WRITE_DATA, AclEntryPermission.APPEND_DATA,
                        AclEntryPermission.DELETE_CHILD)
                .build());
        view.setAcl(acl);
        List<AclEntry> now = view.getAcl();
        System.out.println(folder + " after granting " + everyone.getName() + " write: " + now);
        assertTrue(now.stream().anyMatch(e -> e.type() == AclEntryType.ALLOW && e.principal().equals(everyone)
                && e.permissions().contains(AclEntryPermission.DELETE_CHILD)), "the grant shows in the ACL: " + now);
        return everyone.getName();
    }

    private static UserPrincipal me() throws IOException {
        return JAR.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName(
                System.getProperty("user.name"));
    }

    private static void assumeSecureRandomWorks() {
        assumeFalse(WINE && Runtime.version().feature() >= 21, "skipped: under wine Temurin 21 and later end in a "
                + "fatal error seeding SecureRandom, which the loader's random names need here; Temurin 11 runs it");
    }

    private static void assertLoaded(ChildVm.Result r) {
        String out = r.text();
        assertEquals(0, r.exitCode, out);
        assertTrue(out.contains(LOOPBACK_VERSION), out);
        assertNoComplaint(out);
    }

    /**
     * No complaint of the JNI checker about our code. Temurin 11's own network interface listing makes more local
     * references than it asked for under wine, when SecureRandom is seeded; that one is the VM's, in its frame.
     */
    private static void assertNoComplaint(String out) {
        assertFalse(out.contains("WARNING in native method"), out);
        assertFalse(out.contains("FATAL ERROR in native method"), out);
        Matcher m = Pattern.compile("exceeds capacity: \\d+\\R\\s*at ([^(\\s]+)\\(").matcher(out);
        int theVms = 0;
        while (m.find()) {
            assertEquals("java.net.NetworkInterface.getAll", m.group(1), out);
            theVms++;
        }
        assertEquals(out.split("exceeds capacity", -1).length - 1, theVms, out);
    }

    private static String failure(ChildVm.Result r) {
        String out = r.text();
        assertEquals(3, r.exitCode, "the VM lives on to report the error: " + out);
        assertNoComplaint(out);
        Matcher m = Pattern.compile("(?m)^FAILED=(.*?)\\r?$").matcher(out);
        assertTrue(m.find(), out);
        return m.group(1);
    }

    private static Path onlyVersionFolder(Path cache) throws IOException {
        try (Stream<Path> s = Files.list(cache)) {
            List<Path> folders = s.filter(Files::isDirectory).collect(Collectors.toList());
            assertEquals(1, folders.size(), folders.toString());
            return folders.get(0);
        }
    }

    private static Path testJar() throws Exception {
        return Path.of(LoadProbe.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    }

    private static Properties index() throws IOException {
        try (JarFile jar = new JarFile(JAR.toFile()); InputStream in = jar.getInputStream(jar.getEntry(JarIndex.INDEX))) {
            Properties p = new Properties();
            p.load(in);
            return p;
        }
    }

    private static String bundledHash() throws IOException {
        return index().getProperty("windows-x86_64").split(" ")[1];
    }

    private static String sha256(Path file) throws Exception {
        StringBuilder hex = new StringBuilder();
        for (byte b : MessageDigest.getInstance("SHA-256").digest(Files.readAllBytes(file))) {
            hex.append(String.format("%02x", b));
        }
        return hex.toString();
    }

    private static void removeTree(Path root) throws IOException {
        if (!Files.exists(root, LinkOption.NOFOLLOW_LINKS)) return;
        try (Stream<Path> all = Files.walk(root)) {
            for (Path p : all.sorted(Comparator.reverseOrder()).collect(Collectors.toList())) Files.delete(p);
        }
    }
}
