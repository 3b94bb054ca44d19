package com.zelvane.connect.loopback.junit;

import static com.zelvane.connect.loopback.LoopbackCodes.*;
import static org.junit.jupiter.api.Assertions.*;
import static org.junit.platform.engine.discovery.DiscoverySelectors.selectClass;
import static org.junit.platform.engine.discovery.DiscoverySelectors.selectMethod;

import com.zelvane.connect.zvJniConnect;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.HashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.platform.engine.DiscoverySelector;
import org.junit.platform.engine.TestExecutionResult;
import org.junit.platform.engine.reporting.ReportEntry;
import org.junit.platform.launcher.TestExecutionListener;
import org.junit.platform.launcher.TestIdentifier;
import org.junit.platform.launcher.core.LauncherDiscoveryRequestBuilder;
import org.junit.platform.launcher.core.LauncherFactory;

/**
 * The kit as a test sees it: the fixture classes of KitFixtures run through JUnit's own launcher, in this VM, and
 * what they left is looked at from outside; and peers, started, waited on and killed.
 */
class KitOutcomes {
    private final zvJniConnect zv = new zvJniConnect();

    /** The outcome and report entries of each test a launcher ran, by its method's name. */
    static final class Outcomes implements TestExecutionListener {
        final Map<String, TestExecutionResult> results = new ConcurrentHashMap<>();
        final Map<String, List<String>> entries = new ConcurrentHashMap<>();

        static String method(TestIdentifier id) {
            return id.getSource().filter(s -> s instanceof org.junit.platform.engine.support.descriptor.MethodSource)
                    .map(s -> ((org.junit.platform.engine.support.descriptor.MethodSource) s).getClassName()
                            .replaceAll(".*\\$", "") + "." + ((org.junit.platform.engine.support.descriptor.MethodSource) s)
                            .getMethodName())
                    .orElse(id.getDisplayName());
        }

        @Override
        public void executionFinished(TestIdentifier id, TestExecutionResult result) {
            if (id.isTest()) results.put(method(id), result);
        }

        @Override
        public void reportingEntryPublished(TestIdentifier id, ReportEntry entry) {
            entries.computeIfAbsent(method(id), k -> new ArrayList<>()).addAll(entry.getKeyValuePairs().values());
        }

        TestExecutionResult of(String test) {
            TestExecutionResult r = results.get(test);
            assertNotNull(r, test + " did not run; what ran: " + results.keySet());
            return r;
        }

        /** The failure of a test that must have failed, and its message. */
        Throwable failure(String test) {
            TestExecutionResult r = of(test);
            assertEquals(TestExecutionResult.Status.FAILED, r.getStatus(), test + " did not fail");
            return r.getThrowable().orElseThrow();
        }

        void passed(String test) {
            TestExecutionResult r = of(test);
            assertEquals(TestExecutionResult.Status.SUCCESSFUL, r.getStatus(),
                    () -> test + " failed: " + r.getThrowable().map(Throwable::toString).orElse(""));
        }
    }

    static Outcomes run(Map<String, String> configuration, DiscoverySelector... selectors) {
        Outcomes outcomes = new Outcomes();
        LauncherFactory.create().execute(LauncherDiscoveryRequestBuilder.request().selectors(selectors)
                .configurationParameters(configuration).build(), outcomes);
        return outcomes;
    }

    static Outcomes run(DiscoverySelector... selectors) {
        return run(Map.of(), selectors);
    }

    static Stream<Arguments> endings() {
        return Stream.of(
                Arguments.of("passes", false),
                Arguments.of("failsAnAssertion", true),
                Arguments.of("throwsAnException", true),
                Arguments.of("failsInItsAfterEach", true),
                Arguments.of("failsWithAPeerRunning", true));
    }

    /** However a test ends, its instances are gone, their identities free, its peers no longer run. */
    @ParameterizedTest(name = "{0}")
    @org.junit.jupiter.params.provider.MethodSource("endings")
    void aTestLeavesNothingBehindHoweverItEnds(String test, boolean fails) {
        KitFixtures.MADE.remove(test);
        Outcomes outcomes = run(selectMethod(KitFixtures.Leftovers.class, test,
                LoopbackKit.class.getName() + "," + org.junit.jupiter.api.TestInfo.class.getName()));
        if (fails) {
            assertTrue(outcomes.failure("Leftovers." + test).getMessage().contains("on purpose"));
        } else {
            outcomes.passed("Leftovers." + test);
        }
        KitFixtures.Made made = KitFixtures.MADE.get(test);
        assertNotNull(made, test + " made nothing");
        assertEquals(2, made.instances.size());
        for (int h : made.instances) assertEquals(ERR_INSTANCE, zv.jniCleanup(h), "instance " + h + " is still live");
        for (String id : made.identities) {
            int h = zv.jniInitialize(0, id, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
            assertTrue(h > 0, id + " is still taken: " + h);
            assertEquals(OK, zv.jniCleanup(h));
        }
        for (long pid : made.peers) {
            assertFalse(ProcessHandle.of(pid).map(ProcessHandle::isAlive).orElse(false), "peer " + pid + " runs");
        }
    }

    /**
     * A failed test carries its own instances' log lines and its peers' output, on its failure and in its report;
     * not the lines of an instance that is not the test's; a test that passes carries nothing.
     */
    @Test
    void aFailedTestCarriesItsOwnLogLinesAndItsPeersOutput() {
        KitFixtures.Logs.outsider = "outsider@" + ProcessHandle.current().pid();
        KitFixtures.MADE.remove("failsAfterLoggingIn");
        KitFixtures.MADE.remove("failsWithAPeerRunning");
        Outcomes outcomes = run(selectClass(KitFixtures.Logs.class), selectMethod(KitFixtures.Leftovers.class,
                "failsWithAPeerRunning", LoopbackKit.class.getName() + "," + org.junit.jupiter.api.TestInfo.class
                        .getName()));

        String alice = KitFixtures.MADE.get("failsAfterLoggingIn").identities.get(0);
        Throwable failure = outcomes.failure("Logs.failsAfterLoggingIn");
        assertEquals(1, failure.getSuppressed().length, "what the failure carries");
        String attached = failure.getSuppressed()[0].getMessage();
        assertTrue(attached.contains("[zvloopback " + alice + "] logged in"), attached);
        assertFalse(attached.contains("outsider"), attached);
        assertEquals(List.of(attached), outcomes.entries.get("Logs.failsAfterLoggingIn"));

        outcomes.passed("Logs.passesAfterLoggingIn");
        assertNull(outcomes.entries.get("Logs.passesAfterLoggingIn"));

        String withPeer = outcomes.failure("Leftovers.failsWithAPeerRunning").getSuppressed()[0].getMessage();
        assertTrue(withPeer.contains("the output of peer Sleeper"), withPeer);
        assertTrue(withPeer.contains("  sleeping\n"), withPeer);
    }

    /** A test's kit is handed to its test method and its @BeforeEach and @AfterEach methods, not to a constructor. */
    @Test
    void aTestsKitGoesToItsMethodsNotToAConstructor() {
        Outcomes outcomes = run(selectClass(KitFixtures.LifecycleMethods.class),
                selectClass(KitFixtures.KitInAConstructor.class));
        outcomes.passed("LifecycleMethods.usesTheKitOfItsBeforeEach");
        String message = outcomes.failure("KitInAConstructor.neverRuns").getMessage();
        assertTrue(message.contains("No ParameterResolver registered for parameter"), message);
    }

    /** The option fails a test that leaves a session connected on both sides, and names each. */
    @Test
    void aTestThatLeavesASessionOpenFailsNamingIt() {
        KitFixtures.MADE.clear();
        Outcomes outcomes = run(selectClass(KitFixtures.Sessions.class), selectClass(KitFixtures.SessionsUnchecked.class));

        KitFixtures.Made open = KitFixtures.MADE.get("leavesASessionOpen");
        String alice = open.identities.get(0), bob = open.identities.get(1);
        String message = outcomes.failure("Sessions.leavesASessionOpen").getMessage();
        assertTrue(message.startsWith("the test left 2 session(s) open: "), message);
        assertTrue(message.contains("session " + open.sessions.get(0) + " of " + alice + " (instance "
                + open.instances.get(0) + ") to " + bob), message);
        assertTrue(message.contains("session " + open.sessions.get(1) + " of " + bob + " (instance "
                + open.instances.get(1) + ") to " + alice), message);

        KitFixtures.Made unseen = KitFixtures.MADE.get("leavesOneOpenThatTheKitDidNotSee");
        message = outcomes.failure("Sessions.leavesOneOpenThatTheKitDidNotSee").getMessage();
        assertTrue(message.contains("session " + unseen.sessions.get(0) + " of " + unseen.identities.get(0)), message);
        assertTrue(message.contains("1 session(s) of " + unseen.identities.get(1) + " (instance "
                + unseen.instances.get(1) + ") that the test did not open"), message);

        KitFixtures.Made outside = KitFixtures.MADE.get("opensOutsideTheKit");
        message = outcomes.failure("Sessions.opensOutsideTheKit").getMessage();
        assertTrue(message.contains("1 session(s) of " + outside.identities.get(0)), message);

        outcomes.passed("Sessions.closesBothSides");
        outcomes.passed("Sessions.closesItsSideAndThePeerSeesIt");
        outcomes.passed("Sessions.leavesASessionOpenWhereTheMethodAllowsIt");
        outcomes.passed("SessionsUnchecked.leavesASessionOpen");
        // The failed tests' instances were cleaned up all the same.
        for (int h : open.instances) assertEquals(ERR_INSTANCE, zv.jniCleanup(h));
    }

    /**
     * Two classes whose tests give their instances the same names, all four tests at once, each waiting until the
     * others have theirs: none clashes, and each identity is another.
     */
    @Test
    void testsRunInParallelWithTheSameNamesNeverClash() {
        KitFixtures.MADE.clear();
        KitFixtures.together = new CyclicBarrier(4);
        Map<String, String> parallel = new HashMap<>();
        parallel.put("junit.jupiter.execution.parallel.enabled", "true");
        parallel.put("junit.jupiter.execution.parallel.mode.default", "concurrent");
        parallel.put("junit.jupiter.execution.parallel.mode.classes.default", "concurrent");
        parallel.put("junit.jupiter.execution.parallel.config.strategy", "fixed");
        parallel.put("junit.jupiter.execution.parallel.config.fixed.parallelism", "8");  // more than the six tasks of two classes
        Outcomes outcomes = run(parallel, selectClass(KitFixtures.ParallelOne.class),
                selectClass(KitFixtures.ParallelTwo.class));
        for (String test : List.of("ParallelOne.first", "ParallelOne.second", "ParallelTwo.first",
                "ParallelTwo.second")) {
            outcomes.passed(test);
        }
        Set<String> identities = new HashSet<>();
        for (KitFixtures.Made made : KitFixtures.MADE.values()) identities.addAll(made.identities);
        assertEquals(8, identities.size(), "alice and bob of four tests: " + identities);
    }

    /** A peer killed while it writes: the VM itself gets SIGKILL, and this side sees the session close. */
    @Test
    @ExtendWith(Loopback.class)
    void aPeerKilledMidWriteIsSeenClosed(LoopbackKit kit) throws Exception {
        int reader = kit.instance("reader");
        LoopbackPeer writer = kit.peer(KitFixtures.Writer.class, kit.identity("writer"), kit.identity("reader"));
        writer.awaitLine("writing");
        int session = kit.await(reader, EV_CONNECT).iSessNow;
        kit.await(reader, EV_READ);

        long pid = writer.pid();
        ProcessHandle vm = ProcessHandle.of(pid).orElseThrow();
        assertTrue(vm.info().command().orElseThrow().endsWith("/bin/java"), "the peer's process is " + vm.info());
        assertEquals(137, writer.kill(), "exit code: 128 + SIGKILL");
        assertFalse(vm.isAlive());

        assertEquals(session, kit.await(reader, EV_CLOSE).iSessNow);
        assertEquals(0, kit.zv().jniConnected(reader, session));
    }

    /** A peer runs in this test's mesh, with this VM's java: its output, its input, its exit code. */
    @Test
    @ExtendWith(Loopback.class)
    void aPeerIsStartedWaitedOnAndEnded(LoopbackKit kit) throws Exception {
        LoopbackPeer echo = kit.peer(KitFixtures.Echo.class, "first", "second line", "third");
        assertEquals("second line", echo.awaitLine("second"));
        assertEquals("third", echo.awaitLine("t"), "a wait starts after the line the last one took");
        echo.send("hello");
        assertEquals("got hello", echo.awaitLine("got"));
        assertEquals("first\nsecond line\nthird\ngot hello\n", echo.output());
        assertTrue(echo.isAlive());
        echo.send("exit 3");
        // The wait starts while the peer still runs: its end must end the wait, not the deadline.
        AssertionError ended = assertThrows(AssertionError.class, () -> echo.awaitLine("never"));
        assertEquals(3, echo.waitFor(60, TimeUnit.SECONDS));
        assertTrue(ended.getMessage().contains("ended before it printed a line starting with \"never\" (exit code 3)"),
                ended.getMessage());
        assertTrue(ended.getMessage().endsWith("got hello\n"), ended.getMessage());

        LoopbackPeer sleeper = kit.peer(KitFixtures.Sleeper.class);
        sleeper.awaitLine("sleeping");
        AssertionError silent = assertThrows(AssertionError.class,
                () -> sleeper.awaitLine("awake", 200, TimeUnit.MILLISECONDS));
        assertTrue(silent.getMessage().contains("printed no line starting with \"awake\" within 200 milliseconds"),
                silent.getMessage());
        assertTrue(sleeper.isAlive());
        assertThrows(AssertionError.class, () -> sleeper.waitFor(200, TimeUnit.MILLISECONDS));
        Thread.currentThread().interrupt();
        AssertionError interrupted = assertThrows(AssertionError.class, () -> sleeper.waitFor(60, TimeUnit.SECONDS));
        assertTrue(Thread.interrupted(), "the interrupt is kept for the test's thread");
        assertTrue(interrupted.getMessage().startsWith("interrupted while waiting for peer Sleeper"),
                interrupted.getMessage());

        String property = LoopbackRun.PEER_CONFIGURATION;
        assertNull(System.getProperty(property), "this VM is no peer");
        assertThrows(IllegalStateException.class, LoopbackPeer::configuration);
    }

    /**
     * A peer's VM has this VM's flags and its zv.connect properties, set on the command line or since, and the
     * configuration of the test's mesh; its log goes to its own output.
     */
    @Test
    @ExtendWith(Loopback.class)
    void aPeerRunsWithThisVmsFlagsAndProperties(LoopbackKit kit) throws Exception {
        String probe = "zv.connect.kit-probe";
        System.setProperty(probe, "set at run time");
        LoopbackPeer flags;
        try {
            flags = kit.peer(KitFixtures.Flags.class);
        } finally {
            System.clearProperty(probe);
        }
        flags.awaitLine("done");
        assertEquals(0, flags.waitFor(60, TimeUnit.SECONDS));
        List<String> lines = List.of(flags.output().split("\n"));
        List<String> mine = java.lang.management.ManagementFactory.getRuntimeMXBean().getInputArguments();
        assertFalse(mine.isEmpty(), "this VM runs with flags (-Xcheck:jni among them)");
        for (String a : mine) assertTrue(lines.contains("flag " + a), a + " is not among the peer's: " + lines);
        assertTrue(lines.contains("property " + probe + "=set at run time"), lines.toString());
        String peerConfiguration = LoopbackRun.RECEIVE_BY_PRIORITY + MESH_KEY + "{" + kit.meshFolder() + "}";
        assertTrue(lines.contains("flag -D" + LoopbackRun.PEER_CONFIGURATION + "=" + peerConfiguration),
                lines.toString());
    }

    /** The kit's names: the same within a test, another in every other; within the loopback's limit. */
    @Test
    @ExtendWith(Loopback.class)
    void aNameStandsForOneIdentityInATestAndAnotherInTheNext(LoopbackKit kit) {
        String alice = kit.identity("alice");
        assertEquals(alice, kit.identity("alice"));
        assertNotEquals(alice, kit.identity("bob"));
        assertTrue(alice.startsWith("alice@" + ProcessHandle.current().pid() + "."), alice);
        assertTrue(alice.endsWith(" KitOutcomes.aNameStandsForOneIdentityInATestAndAnotherInTheNext"), alice);
        LoopbackKit next = new LoopbackKit(zv, "KitOutcomes.aNameStandsForOneIdentityInATestAndAnotherInTheNext");
        assertNotEquals(alice, next.identity("alice"), "the same name in the same test's next run");
        int h = kit.instance("alice");
        assertEquals(alice, kit.zv().jniSelf(h));
        assertThrows(AssertionError.class, () -> next.open(h, "nobody"));
    }

    /**
     * What a killed VM's run left is removed by the next VM's: only a folder of the kit's name, of the user's, whose
     * process is gone.
     */
    @Test
    void aKilledVmsFolderIsRemovedByTheNext(@TempDir Path tmp) throws Exception {
        Process gone = new ProcessBuilder("true").start();
        assertEquals(0, gone.waitFor());
        long dead = gone.pid(), live = ProcessHandle.current().parent().orElseThrow().pid();
        Path left = Files.createDirectories(tmp.resolve(LoopbackRun.FOLDER_PREFIX + dead + "-1/mesh"));
        Files.writeString(left.resolve("id-alice"), "claim");
        List<Path> kept = List.of(
                Files.createDirectory(tmp.resolve(LoopbackRun.FOLDER_PREFIX + live + "-2")),
                Files.createDirectory(tmp.resolve(LoopbackRun.FOLDER_PREFIX + "x" + dead + "-3")),
                Files.createDirectory(tmp.resolve(LoopbackRun.FOLDER_PREFIX + dead)),
                Files.writeString(tmp.resolve(LoopbackRun.FOLDER_PREFIX + dead + "-4"), "a file"),
                Files.createSymbolicLink(tmp.resolve(LoopbackRun.FOLDER_PREFIX + dead + "-5"), left),
                Files.createDirectory(tmp.resolve("zvloopback-other-" + dead + "-6")));
        LoopbackRun.sweep(tmp, Files.getOwner(tmp));
        assertFalse(Files.exists(left.getParent(), LinkOption.NOFOLLOW_LINKS));
        for (Path p : kept) assertTrue(Files.exists(p, LinkOption.NOFOLLOW_LINKS), p + " was removed");

        Path another = Files.createDirectory(tmp.resolve(LoopbackRun.FOLDER_PREFIX + dead + "-7"));
        LoopbackRun.sweep(tmp, tmp.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody"));
        assertTrue(Files.exists(another), "a folder of another account than the one given is left alone");
    }

    /** The kit's folder: owner-only, in the temporary folder, its configuration naming the mesh and the log there. */
    @Test
    @ExtendWith(Loopback.class)
    void theRunsFolderIsOwnerOnlyAndHoldsTheMeshAndTheLog(LoopbackKit kit) throws Exception {
        Path mesh = kit.meshFolder();
        assertNotNull(mesh);
        Path folder = mesh.getParent();
        assertEquals(Path.of(System.getProperty("java.io.tmpdir")).toRealPath(), folder.getParent().toRealPath());
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(folder)));
        assertEquals(LoopbackRun.RECEIVE_BY_PRIORITY + LOG_KEY + "{" + folder.resolve("loopback.log") + "}" + MESH_KEY + "{" + mesh + "}",
                kit.configuration());
        kit.instance("alice");
        assertTrue(Files.isDirectory(mesh), "the first instance joins the mesh");
        assertEquals("rwx------", PosixFilePermissions.toString(Files.getPosixFilePermissions(mesh)));
        List<String> lines = kit.logLines();
        assertFalse(lines.isEmpty(), "the instance's start is logged");
        for (String line : lines) assertTrue(line.startsWith("[zvloopback " + kit.identity("alice") + "] "), line);

        // A test without the kit sets a configuration of its own; the next test's kit sets the kit's again.
        assertEquals(OK, zv.jniSetConfig("(LoopbackLog){off}"));
        LoopbackKit next = new LoopbackKit(zv, "KitOutcomes.next");
        try {
            next.instance("carol");
            assertFalse(next.logLines().isEmpty(), "the log goes to the kit's file again");
            assertTrue(Files.isDirectory(mesh));
        } finally {
            next.close();
        }
    }
}
