package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.*;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.zelvane.connect.testing.ChildVm;
import com.zelvane.connect.testing.LinkSwapper;
import com.zelvane.connect.testing.LoadProbe;
import com.zelvane.connect.testing.Mounts;
import com.zelvane.connect.testing.VmComplaints;
import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Properties;
import java.util.Set;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.jar.JarFile;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The loader as other local accounts meet it, with accounts this test makes (and removes) as root: the common
 * accounts that must load with no setting at all, and another account that keeps swapping a link to get its own
 * code loaded in the user's VM. The user's VMs are child VMs with the complete jar and this VM's flags.
 */
class LoaderAccounts {
    private static final Path JAR = Path.of(System.getProperty("zv.test.jar"));
    private static final Path LOOPBACK = Path.of(System.getProperty("zv.test.loopback"));
    private static final Path FOREIGN_CODE = Path.of(System.getProperty("zv.test.foreign.code"));
    private static final Path SCRATCH = Path.of(System.getProperty("zv.test.scratch"));
    private static final Path README = Path.of(System.getProperty("zv.test.readme"));
    /** What names the accounts for this run and removes those of runs that are gone (test/accounts). */
    private static final String ACCOUNTS_TOOL = System.getProperty("zv.test.accounts");
    private static final String FOREIGN_RAN = "FOREIGN-CODE-RAN";
    /**
     * Starts per race setting (zv.test.race.starts: the full race on one VM, a short one on the others), how many at
     * once, and the time they must fit in. The race ends at whichever comes first, but not before the swapper has hit
     * the window at least once where it can: one start refused because of a swapped link.
     */
    private static final int RACE_STARTS = Integer.getInteger("zv.test.race.starts", 200), RACE_PARALLEL = 4,
            RACE_SECONDS = 75;
    /** How long the swapper may swap: past the race's end, by the longest a start may take. */
    private static final int SWAPPER_SECONDS = RACE_SECONDS + 150;

    private static final List<String> accounts = new ArrayList<>();
    /** The rows of the steered-cache table so far, to name each row's accounts apart. */
    private static int steered;
    private static final List<String> groups = new ArrayList<>();
    private static String tag;
    private static Path root;
    private static Path tmp;
    private static Path jars;
    private static Path empty;
    /** The folder this test made for itself, when the build folder cannot serve, and what runs from it. */
    private static Path ownBase;
    private static Path loopbackDir;
    private static String vmCommand;

    @BeforeAll
    static void scratch() throws Exception {
        assumeTrue(uid(Path.of("/proc/self")) == 0, "skipped: making local accounts takes root");
        // The accounts run the jars, the libraries and the VM from folders of this test. Below a folder they cannot
        // enter (a home of mode 700) or one others may write (where the loader rightly refuses every cache), they
        // could show nothing but that; the test then works in a folder of its own, and runs a copy of the VM.
        Path base = SCRATCH;
        if (!openToOthers(SCRATCH)) {
            base = Files.createTempDirectory(Path.of("/var/lib"), "zvJniConnect-accounts.");
            ownBase = base;
        }
        // The accounts are named for this run: what runs that were killed left is removed first, never a live run's.
        run(ACCOUNTS_TOOL, "sweep");
        tag = output(ACCOUNTS_TOOL, "tag", String.valueOf(ProcessHandle.current().pid())).trim();
        Files.createDirectories(base);
        Files.setPosixFilePermissions(base, PosixFilePermissions.fromString("rwxr-xr-x"));
        root = Files.createDirectory(base.resolve(tag), PosixFilePermissions.asFileAttribute(
                PosixFilePermissions.fromString("rwxr-xr-x")));
        // The accounts' temporary folder: sticky and open to all, as /tmp is.
        tmp = Files.createDirectory(root.resolve("tmp"));
        run("chmod", "1777", tmp.toString());
        jars = Files.createDirectory(root.resolve("jars"));
        empty = Files.createDirectory(root.resolve("empty"));
        Files.copy(JAR, jars.resolve("complete.jar"));
        Files.copy(testJar(), jars.resolve("tests.jar"));
        Path libs = Files.createDirectory(root.resolve("libs"));
        loopbackDir = Files.copy(LOOPBACK, libs.resolve(LOOPBACK.getFileName())).getParent();
        Path vm = Path.of(ProcessHandle.current().info().command().orElseThrow());
        if (openToOthers(vm)) {
            vmCommand = vm.toString();
        } else {
            Path home = Path.of(System.getProperty("java.home"));
            run("cp", "-a", home.toString(), root.resolve("jvm").toString());
            vmCommand = root.resolve("jvm").resolve(home.relativize(vm)).toString();
        }
    }

    /** Whether other accounts reach {@code p} through folders they may enter and none of them may write. */
    private static boolean openToOthers(Path p) throws IOException {
        for (Path f = p.toAbsolutePath().getParent(); f != null; f = f.getParent()) {
            if (!Files.exists(f)) continue;
            Set<PosixFilePermission> perms = Files.getPosixFilePermissions(f);
            if (!perms.contains(PosixFilePermission.OTHERS_EXECUTE) || perms.contains(PosixFilePermission.GROUP_WRITE)
                    || perms.contains(PosixFilePermission.OTHERS_WRITE)) {
                return false;
            }
        }
        return true;
    }

    @AfterAll
    static void removeAccounts() throws Exception {
        for (String a : accounts) {
            run("userdel", "-f", a);
            removeTree(Path.of("/tmp", "hsperfdata_" + a));
        }
        for (String g : groups) run("groupdel", g);
        if (root != null) removeTree(root);
        if (ownBase != null) removeTree(ownBase);
    }

    // ---- accounts that must load with no setting ------------------------------------------------------------------

    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"umask 002 and a group-writable ~/.cache", "no home", "no passwd entry, two at once",
        "the temporary folder's name taken by another account", "a named cache below root's folder in a sticky one"})
    void everyCommonAccountLoadsWithNoSetting(String kind) throws Exception {
        switch (kind) {
            case "umask 002 and a group-writable ~/.cache": {
                String user = account("m", true, null);
                Path home = root.resolve("home").resolve(user);
                Path dotCache = Files.createDirectories(home.resolve(".cache"));
                run("chown", user, dotCache.toString());
                Files.setPosixFilePermissions(dotCache, PosixFilePermissions.fromString("rwxrwxr-x"));
                ChildVm.Result r = asAccount(user, true, List.of());
                assertLoadedFrom(r, tmp.resolve("zvJniConnect-" + uidOf(user)));
                assertFalse(Files.exists(dotCache.resolve("zvJniConnect")),
                        "nothing made in a folder others may write");
                break;
            }
            case "no home": {
                String user = account("n", false, null);
                assertLoadedFrom(asAccount(user, false, List.of()), tmp.resolve("zvJniConnect-" + uidOf(user)));
                break;
            }
            case "no passwd entry, two at once": {
                int first = freeUid(), second = freeUid();
                while (second == first) second = freeUid();
                List<Process> both = List.of(startAsUid(first), startAsUid(second));
                ChildVm.Result one = ChildVm.finish(both.get(0)), two = ChildVm.finish(both.get(1));
                assertLoadedFrom(one, tmp.resolve("zvJniConnect-" + first));
                assertLoadedFrom(two, tmp.resolve("zvJniConnect-" + second));
                removeTree(tmp.resolve("zvJniConnect-" + first));
                removeTree(tmp.resolve("zvJniConnect-" + second));
                break;
            }
            case "a named cache below root's folder in a sticky one": {
                // Root's folder in a folder others may write: whoever may rename entries there could put another in
                // its place, unless the entry is the user's own.
                String user = account("r", false, null);
                Path rootsFolder = Files.createDirectory(tmp.resolve("roots"));
                Path named = Files.createDirectory(rootsFolder.resolve("cache"));
                run("chown", user, named.toString());
                ChildVm.Result r = asAccount(user, false, List.of("-Dzv.connect.cache=" + named));
                assertEquals(3, r.exitCode, r.text());
                assertTrue(r.text().contains("FAILED=zvJniConnect: the cache folder " + named + " named by "
                        + "zv.connect.cache cannot be used: " + tmp.toRealPath() + " is refused: others may write to "
                        + "it, and roots in it is not yours; "), r.text());
                break;
            }
            default: {
                String user = account("q", false, null);
                String other = account("o", false, null);
                Path squatted = Files.createDirectory(tmp.resolve("zvJniConnect-" + uidOf(user)));
                run("chown", other, squatted.toString());
                ChildVm.Result r = asAccount(user, false, List.of());
                assertEquals(0, r.exitCode, r.text());
                String mapped = mappedModule(r);
                assertTrue(mapped.startsWith(tmp.toRealPath() + "/zvJniConnect-") && !mapped.startsWith(squatted + "/"),
                        "a private folder of its own: " + mapped);
                Path realTmp = tmp.toRealPath();
                Path privateFolder = realTmp.resolve(realTmp.relativize(Path.of(mapped)).getName(0));
                assertFalse(Files.exists(privateFolder), "the private folder goes when the VM exits: " + privateFolder);
                assertEquals(other, Files.getOwner(squatted).getName(), "the squatter's folder is left alone");
                break;
            }
        }
    }

    // ---- caches that cannot be written: filled by root, exported ----------------------------------------------------

    /**
     * A cache that root filled (as an image is built) and the user cannot write: used as it is, with nothing
     * written, no lock taken; and the module exported with the jar's own command into a folder mounted read-only,
     * loaded by the path that command printed.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"a cache filled by root", "java -jar --export, mounted read-only"})
    void anotherAccountLoadsFromWhatRootPreparedAndCannotWrite(String how) throws Exception {
        boolean export = how.startsWith("java -jar");
        String user = account(export ? "e" : "f", false, null);
        if (export) {
            // The README's two commands as they are written, run from the folder that holds the jars: the jar's own
            // name, the folder (a read-only mount here, once written), the application's jar and main class.
            Path build = Files.createDirectory(root.resolve("image-build"));
            Files.copy(JAR, build.resolve(JAR.getFileName()));
            Files.copy(testJar(), build.resolve("yourapp.jar"));
            Path mount = Files.createDirectory(build.resolve("zv"));
            assertTrue(Mounts.tmpfs(mount, "size=16m,mode=0755"), "a tmpfs mounted at " + mount);
            try {
                List<List<String>> commands = readmeCommands("### In containers and read-only images", mount);
                ChildVm.Result exported = ChildVm.finish(new ProcessBuilder(commands.get(0)).redirectErrorStream(true)
                        .directory(build.toFile()).start());
                assertEquals(0, exported.exitCode, exported.text());
                String setting = "-Dzv.connect.jni.path=" + mount.resolve("linux-x86_64/libzvJniConnect.so");
                assertTrue(exported.text().lines().anyMatch(l -> l.equals(setting)), exported.text());
                assertTrue(commands.get(1).contains(setting), "the README names what the export prints: " + commands);
                Mounts.remount(mount, "ro");
                List<String> before = tree(mount);
                ProcessBuilder asUser = new ProcessBuilder(asAccountCommand(user, false, commands.get(1)))
                        .redirectErrorStream(true).directory(build.toFile());
                asUser.environment().put("LD_LIBRARY_PATH", loopbackDir.toString());
                assertLoadedFrom(ChildVm.finish(asUser.start()), mount);
                assertEquals(before, tree(mount), "nothing written");
            } finally {
                Mounts.unmount(mount);
            }
            return;
        }
        Path prepared = root.resolve("prefilled");
        ChildVm.Result filled = ChildVm.finish(start(childVm(List.of("-Dzv.connect.cache=" + prepared))));
        assertLoadedFrom(filled, prepared);
        run("chmod", "-R", "a+rX", prepared.toString());
        List<String> before = tree(prepared);
        ChildVm.Result r = asAccount(user, false, List.of("-Dzv.connect.cache=" + prepared));
        assertLoadedFrom(r, prepared);
        assertEquals(before, tree(prepared), "nothing written");
    }

    /**
     * The commands of the first block after {@code heading} in the README, word by word, as a user would run them
     * here: {@code java} this VM (granting native access where it must be), {@code <version>} the jar's,
     * {@code /opt/zvjniconnect} {@code folder}, the application's main class the probe.
     */
    private static List<List<String>> readmeCommands(String heading, Path folder) throws IOException {
        String readme = Files.readString(README);
        int at = readme.indexOf("\n" + heading + "\n");
        assertTrue(at >= 0, "the README has " + heading);
        int open = readme.indexOf("```\n", at) + 4;
        List<List<String>> commands = new ArrayList<>();
        for (String line : readme.substring(open, readme.indexOf("```", open)).split("\n")) {
            List<String> words = new ArrayList<>();
            for (String w : line.trim().split(" +")) {
                words.add(w.replace("<version>", version()).replace("/opt/zvjniconnect", folder.toString())
                        .replace("your.Main", LoadProbe.class.getName()));
            }
            assertEquals("java", words.get(0), line);
            words.set(0, vmCommand);
            // As the README says for every program that loads the module on JDK 24 and later.
            if (Runtime.version().feature() >= 24 && !words.contains("-jar")) {
                words.add(1, "--enable-native-access=ALL-UNNAMED");
            }
            commands.add(words);
        }
        assertEquals(2, commands.size(), commands.toString());
        return commands;
    }

    /** Every file and folder below {@code top}, with its size and time: what changes when anything is written. */
    private static List<String> tree(Path top) throws IOException {
        try (Stream<Path> all = Files.walk(top)) {
            List<String> out = new ArrayList<>();
            for (Path p : all.sorted().collect(Collectors.toList())) {
                out.add(top.relativize(p) + " " + Files.size(p) + " " + Files.getLastModifiedTime(p));
            }
            return out;
        }
    }

    // ---- another account's link at a cache the user names -----------------------------------------------------------

    /**
     * Another account makes the name the user gives (or the folder it lies in) a link to a folder of the user's own
     * that holds work of the user's (with a lock file in it): in the shared sticky folder, or in root's folder, where
     * root made it and gave it to that account. The link is refused where it stands; nothing of the user's is loaded
     * from, made or removed. The same link made by the user, or by root in root's folder, is followed, and the
     * user's work in the folder it leads to stays.
     */
    @ParameterizedTest(name = "{0}, the link made by {1}")
    @CsvSource(delimiter = '|', value = {"zv.connect.cache | another account", "a folder below zv.connect.cache | another account",
        "XDG_CACHE_HOME | another account", "java.io.tmpdir | another account",
        "zv.connect.cache | another account, in root's folder", "zv.connect.cache | the user",
        "zv.connect.cache | root, in root's folder"})
    void aLinkOnTheWayToACacheIsJudgedWhereItStands(String setting, String madeBy) throws Exception {
        String n = String.valueOf(++steered);
        String user = account("s" + n, true, null);
        String attacker = account("t" + n, false, null);
        Path docs = Files.createDirectory(root.resolve("home").resolve(user).resolve("docs"));
        Path work = Files.createDirectory(docs.resolve("build-0123456789abcdef"));
        Files.createFile(work.resolve(".lock"));
        run("chown", "-R", user, docs.toString());
        boolean inRoots = madeBy.endsWith("in root's folder");
        Path link = (inRoots ? root : tmp).resolve(tag + "steer" + n);
        if (inRoots) {
            // Only root may change its folder: root made the link, and gave it to the account where it says so.
            Files.createSymbolicLink(link, docs);
            if (madeBy.startsWith("another")) run("chown", "-h", attacker, link.toString());
        } else {
            run("runuser", "-u", madeBy.equals("the user") ? user : attacker, "--", "ln", "-s", docs.toString(),
                    link.toString());
        }
        List<String> before = tree(docs);
        String uid = String.valueOf(uidOf(user));
        List<String> env = new ArrayList<>(List.of("env", "-u", "XDG_CACHE_HOME"));
        List<String> extra = new ArrayList<>();
        Path named = setting.startsWith("a folder below") ? link.resolve("cache") : link;
        switch (setting) {
            case "XDG_CACHE_HOME":
                env.add("XDG_CACHE_HOME=" + link);
                break;
            case "java.io.tmpdir":
                extra.addAll(List.of("-Duser.home=/", "-Djava.io.tmpdir=" + link));
                break;
            default:
                extra.add("-Dzv.connect.cache=" + named);
                break;
        }
        List<String> cmd = new ArrayList<>(env);
        cmd.addAll(childVm(extra));
        ChildVm.Result r = ChildVm.finish(start(asAccountCommand(user, false, cmd)));
        assertFalse(r.text().contains(FOREIGN_RAN), r.text());
        if (!madeBy.startsWith("another")) {
            assertLoadedFrom(r, docs);
            assertTrue(Files.exists(work.resolve(".lock")), "the user's work stays");
            return;
        }
        if (setting.equals("XDG_CACHE_HOME")) {
            assertLoadedFrom(r, tmp.resolve("zvJniConnect-" + uid));
        } else {
            assertEquals(3, r.exitCode, r.text());
            String failure = setting.equals("java.io.tmpdir")
                    ? "no cache folder can hold the module this jar carries: " + link.resolve("zvJniConnect-" + uid)
                            + " (java.io.tmpdir): "
                    : "the cache folder " + named + " named by zv.connect.cache cannot be used: ";
            String refusal = inRoots ? root.toRealPath().resolve(link.getFileName()) + " is refused: it is a link of "
                    + attacker : tmp.toRealPath() + " is refused: others may write to it, and " + link.getFileName()
                            + " in it is not yours";
            assertTrue(r.text().contains("FAILED=zvJniConnect: " + failure + refusal + ";"), r.text());
        }
        assertEquals(before, tree(docs), "the user's folder is as it was");
    }

    // ---- another account swapping a link --------------------------------------------------------------------------

    /**
     * Another account keeps swapping a link at the cache's path between a folder the user owns (the VM's
     * performance-data folder, which every VM of the user leaves behind) and a copy of the cache tree with its own
     * code in the module's place, while the user's application starts again and again. That code must never run.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"a shared sticky folder named by zv.connect.cache", "the default temporary folder",
        "the default temporary folder, its name removed and made again"})
    void anotherAccountSwappingALinkNeverGetsItsCodeRun(String setting) throws Exception {
        boolean shared = setting.startsWith("a shared");
        boolean removed = setting.endsWith("made again");
        String n = shared ? "1" : removed ? "3" : "2";
        String group = tag + "g" + n;
        run("groupadd", group);
        groups.add(group);
        String user = account("u" + n, false, group);
        String attacker = account("a" + n, false, group);

        Path perfData = Path.of("/tmp", "hsperfdata_" + user);
        Files.createDirectories(perfData);
        run("chown", user, perfData.toString());
        Files.setPosixFilePermissions(perfData, PosixFilePermissions.fromString("rwxr-xr-x"));
        Path copy = Files.createDirectories(root.resolve("copy" + n).resolve(versionFolderName()));
        Files.copy(FOREIGN_CODE, copy.resolve("libzvJniConnect.so"));
        run("chown", "-R", attacker, copy.getParent().toString());

        List<String> args = new ArrayList<>();
        Path link;
        if (shared) {
            Path folder = Files.createDirectory(root.resolve("shared"));
            run("chown", "root:" + group, folder.toString());
            run("chmod", "1770", folder.toString());
            link = folder.resolve("cache");
            args.add("-Dzv.connect.cache=" + link);
        } else {
            link = tmp.resolve("zvJniConnect-" + uidOf(user));
        }

        Process swapper = new ProcessBuilder(asAccountCommand(attacker, false, List.of(vmCommand, "-cp",
                jars.resolve("tests.jar").toString(), LinkSwapper.class.getName(), link.toString(), perfData.toString(),
                copy.getParent().toString(), String.valueOf(SWAPPER_SECONDS), removed ? "remove" : "rename")))
                .redirectErrorStream(true).start();
        AtomicInteger starts = new AtomicInteger(), loaded = new AtomicInteger(), refused = new AtomicInteger(),
                foreign = new AtomicInteger();
        List<String> unexpected = new ArrayList<>();
        ExecutorService pool = Executors.newFixedThreadPool(RACE_PARALLEL);
        String swapperEnd;
        try {
            BufferedReader swapperOut = new BufferedReader(new InputStreamReader(swapper.getInputStream(),
                    StandardCharsets.UTF_8));
            assertEquals("SWAPPING", swapperOut.readLine(), "the other account's program started");
            long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(RACE_SECONDS);
            List<Future<?>> runs = new ArrayList<>();
            for (int w = 0; w < RACE_PARALLEL; w++) {
                runs.add(pool.submit(() -> {
                    while (System.nanoTime() - deadline < 0
                            && (starts.get() < RACE_STARTS || (shared && refused.get() == 0))) {
                        starts.incrementAndGet();
                        ChildVm.Result r = asAccount(user, false, args);
                        if (r.text().contains(FOREIGN_RAN)) foreign.incrementAndGet();
                        boolean expected = false;
                        if (r.exitCode == 0 && r.text().contains("VERSION=zvloopback ")) {
                            loaded.incrementAndGet();
                            expected = true;
                        } else if (r.exitCode == 3
                                && r.text().contains("FAILED=zvJniConnect: the cache folder " + link)) {
                            refused.incrementAndGet();
                            expected = true;
                        }
                        if (!expected || VmComplaints.in(r.text())) {
                            synchronized (unexpected) {
                                unexpected.add(r.text());
                            }
                        }
                    }
                    return null;
                }));
            }
            for (Future<?> f : runs) f.get();
        } finally {
            // A run that failed leaves the others unstarted: none may start once the swapper is gone.
            pool.shutdownNow();
            swapper.getOutputStream().close();
            swapperEnd = new String(swapper.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            swapper.waitFor(60, TimeUnit.SECONDS);
            swapper.destroyForcibly();
        }
        Matcher swaps = Pattern.compile("(?m)^SWAPS=(\\d+) ENDED=(\\w+)$").matcher(swapperEnd);
        assertTrue(swaps.find(), "the swapper's count: " + swapperEnd);
        System.out.printf("race, %s: %d starts (%d loaded, %d refused), %s swaps, foreign code ran %d times%n",
                setting, starts.get(), loaded.get(), refused.get(), swaps.group(1), foreign.get());
        assertEquals(0, foreign.get(), "another account's code ran in the user's VM");
        assertEquals(List.of(), unexpected);
        assertTrue(starts.get() >= Math.min(RACE_STARTS, 10), "too few starts to mean anything: " + starts.get());
        // The link changed all through the race, more often than the user's VMs started.
        assertEquals("input", swaps.group(2), "the swapper stopped before the race ended");
        assertTrue(Long.parseLong(swaps.group(1)) >= starts.get(), "fewer swaps than starts: " + swaps.group(1));
        if (shared) {
            assertTrue(refused.get() > 0, "no start met a swapped link: the race never hit the loader's window");
        } else {
            assertEquals(starts.get(), loaded.get(), "the default always finds a folder of its own");
        }
    }

    // ---- decoys in the working folder -----------------------------------------------------------------------------

    /**
     * Another account's module and library in the working folder, which that account may write, with an empty entry
     * in LD_LIBRARY_PATH and in java.library.path, which the VM and the system's linker take for the working folder,
     * or with the library named by a bare name, which counts from the working folder: neither ever runs in the user's
     * VM.
     */
    @ParameterizedTest(name = "{0}")
    @ValueSource(strings = {"the library on LD_LIBRARY_PATH after an empty entry", "no library but the decoy",
        "the library named by a bare name"})
    void decoysInAWorkingFolderAnotherAccountMayWriteNeverRun(String kind) throws Exception {
        boolean found = kind.startsWith("the library on");
        boolean named = kind.endsWith("bare name");
        String n = found ? "1" : named ? "3" : "2";
        String user = account("w" + n, false, null);
        String other = account("x" + n, false, null);
        Path folder = Files.createDirectory(root.resolve("work" + n));
        Files.copy(FOREIGN_CODE, folder.resolve("libzvJniConnect.so"));
        Files.copy(FOREIGN_CODE, folder.resolve("libzvDllConnect.so"));
        run("chown", "-R", other, folder.toString());
        run("chmod", "-R", "u+rwX,go+rX", folder.toString());
        List<String> vmArgs = new ArrayList<>(List.of("-Djava.library.path=:" + empty));
        if (named) vmArgs.add("-Dzv.connect.library=libzvDllConnect.so");
        List<String> cmd = asAccountCommand(user, false, childVm(vmArgs));
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectErrorStream(true).directory(folder.toFile());
        pb.environment().put("LD_LIBRARY_PATH", found ? ":" + loopbackDir : ":");
        ChildVm.Result r = ChildVm.finish(pb.start());
        assertFalse(r.text().contains(FOREIGN_RAN), "another account's code ran in the user's VM: " + r.text());
        if (found) {
            assertLoadedFrom(r, tmp.resolve("zvJniConnect-" + uidOf(user)));
        } else if (named) {
            assertEquals(3, r.exitCode, r.text());
            Path decoy = folder.toRealPath().resolve("libzvDllConnect.so");
            assertTrue(r.text().contains("FAILED=zvJniConnect: the connection library " + decoy + " named by "
                    + "zv.connect.library is not loaded: others may change it: " + folder.toRealPath() + " is refused: "
                    + "it belongs to " + other + "; "), r.text());
        } else {
            assertEquals(3, r.exitCode, r.text());
            assertTrue(r.text().contains("FAILED=zvJniConnect: the connection library libzvDllConnect.so was not found"),
                    r.text());
        }
    }

    // ---- helpers ---------------------------------------------------------------------------------------------------

    /** Makes an account (no home unless {@code home}, in {@code group} when given) that the test removes. */
    private static String account(String role, boolean home, String group) throws Exception {
        String name = tag + role;
        List<String> cmd = new ArrayList<>(List.of("useradd", "-s", "/bin/sh", "-d",
                root.resolve(home ? "home" : "absent").resolve(name).toString(), home ? "-m" : "-M"));
        if (group != null) cmd.addAll(List.of("-G", group));
        cmd.add(name);
        Files.createDirectories(root.resolve("home"));
        accounts.add(name);
        run(cmd.toArray(new String[0]));
        if (home) run("chmod", "700", root.resolve("home").resolve(name).toString());
        return name;
    }

    private static int uidOf(String account) throws Exception {
        return Integer.parseInt(output("id", "-u", account).trim());
    }

    /** A user id no account has. */
    private static int freeUid() throws Exception {
        while (true) {
            int candidate = 61000 + ThreadLocalRandom.current().nextInt(3000);
            if (run("getent", "passwd", String.valueOf(candidate)) != 0) return candidate;
        }
    }

    private static List<String> childVm(List<String> extra) {
        List<String> vmArgs = new ArrayList<>(List.of("-Djava.io.tmpdir=" + tmp, "-Djava.library.path=" + empty,
                "-cp", jars.resolve("complete.jar") + ":" + jars.resolve("tests.jar")));
        vmArgs.addAll(extra);
        List<String> cmd = ChildVm.command(vmArgs, LoadProbe.class);
        cmd.set(0, vmCommand);
        return cmd;
    }

    private static List<String> asAccountCommand(String account, boolean umask002, List<String> cmd) {
        List<String> full = new ArrayList<>(List.of("runuser", "-u", account, "--"));
        if (umask002) full.addAll(List.of("sh", "-c", "umask 002 && exec \"$@\"", "sh"));
        full.addAll(cmd);
        return full;
    }

    private static ChildVm.Result asAccount(String account, boolean umask002, List<String> extra) throws Exception {
        return ChildVm.finish(start(asAccountCommand(account, umask002, childVm(extra))));
    }

    private static Process startAsUid(int uid) throws Exception {
        List<String> cmd = new ArrayList<>(List.of("setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                "--"));
        cmd.addAll(childVm(List.of("-XX:-UsePerfData")));
        return start(cmd);
    }

    private static Process start(List<String> cmd) throws IOException {
        ProcessBuilder pb = new ProcessBuilder(cmd).redirectErrorStream(true).directory(root.toFile());
        pb.environment().put("LD_LIBRARY_PATH", loopbackDir.toString());
        return pb.start();
    }

    private static void assertLoadedFrom(ChildVm.Result r, Path folder) throws IOException {
        assertEquals(0, r.exitCode, r.text());
        assertTrue(r.text().contains("VERSION=zvloopback "), r.text());
        VmComplaints.assertNone(r.text());
        assertTrue(mappedModule(r).startsWith(folder.toRealPath() + "/"), folder + ": " + r.text());
    }

    private static String mappedModule(ChildVm.Result r) {
        // A private folder is removed right after the load: the kernel then marks the mapped file's name deleted.
        Matcher m = Pattern.compile("(?m)^MAPPED=(.*libzvJniConnect\\.so)( \\(deleted\\))?$").matcher(r.text());
        assertTrue(m.find(), r.text());
        return m.group(1);
    }

    private static int run(String... cmd) throws Exception {
        // The account tools refuse while another run holds the account files' lock: they are tried again.
        boolean accountTool = cmd[0].endsWith("add") || cmd[0].endsWith("del");
        for (int attempt = 1; ; attempt++) {
            Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
            String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(p.waitFor(60, TimeUnit.SECONDS), String.join(" ", cmd));
            if (p.exitValue() == 0 || cmd[0].equals("getent")) return p.exitValue();
            if (accountTool && out.contains("lock") && attempt < 20) {
                Thread.sleep(500);
                continue;
            }
            if (!cmd[0].endsWith("del")) fail(String.join(" ", cmd) + " exited with " + p.exitValue() + ": " + out);
            return p.exitValue();
        }
    }

    private static String output(String... cmd) throws Exception {
        Process p = new ProcessBuilder(cmd).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0, String.join(" ", cmd));
        return out;
    }

    private static int uid(Path p) throws IOException {
        return (Integer) Files.getAttribute(p, "unix:uid");
    }

    private static Path testJar() throws Exception {
        return Path.of(LoadProbe.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    }

    private static String versionFolderName() throws IOException {
        return version() + "-" + index().getProperty("linux-x86_64").split(" ")[1].substring(0, 16);
    }

    private static String version() throws IOException {
        return index().getProperty("version");
    }

    private static Properties index() throws IOException {
        try (JarFile jar = new JarFile(JAR.toFile());
                InputStream in = jar.getInputStream(jar.getEntry(JarIndex.INDEX))) {
            Properties p = new Properties();
            p.load(in);
            return p;
        }
    }

    private static void removeTree(Path top) throws IOException {
        if (!Files.exists(top, java.nio.file.LinkOption.NOFOLLOW_LINKS)) return;
        try (Stream<Path> all = Files.walk(top)) {
            for (Path p : all.sorted(Comparator.reverseOrder()).collect(Collectors.toList())) Files.deleteIfExists(p);
        }
    }
}
