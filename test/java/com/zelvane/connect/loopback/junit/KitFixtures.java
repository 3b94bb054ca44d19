package com.zelvane.connect.loopback.junit;

import static com.zelvane.connect.loopback.LoopbackCodes.*;
import static org.junit.jupiter.api.Assertions.*;

import com.zelvane.connect.zvJniConnect;
import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CyclicBarrier;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestInfo;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * Test classes that KitOutcomes runs through JUnit's launcher and judges from outside, and the main classes of the
 * peers they start. Nothing runs them directly: their outcomes are the point, some fail on purpose.
 */
final class KitFixtures {
    private KitFixtures() {
    }

    /** What a fixture's test made, by its method's name, for the test that ran it to look at afterwards. */
    static final class Made {
        final List<String> identities = new CopyOnWriteArrayList<>();
        final List<Integer> instances = new CopyOnWriteArrayList<>();
        final List<Long> peers = new CopyOnWriteArrayList<>();
        final List<Integer> sessions = new CopyOnWriteArrayList<>();
    }

    static final Map<String, Made> MADE = new ConcurrentHashMap<>();

    static Made made(TestInfo info) {
        return MADE.computeIfAbsent(info.getTestMethod().orElseThrow().getName(), k -> new Made());
    }

    /** Two instances with a session between them, each recorded. */
    static int[] twoInstancesAndASession(LoopbackKit kit, Made made) {
        int alice = kit.instance("alice"), bob = kit.instance("bob");
        made.identities.add(kit.identity("alice"));
        made.identities.add(kit.identity("bob"));
        made.instances.add(alice);
        made.instances.add(bob);
        int session = kit.open(alice, "bob");
        made.sessions.add(session);
        return new int[] {alice, bob, session};
    }

    /** Tests that end in each way a test can, each leaving instances, a session and some a peer behind. */
    @ExtendWith(Loopback.class)
    static class Leftovers {
        @Test
        void passes(LoopbackKit kit, TestInfo info) {
            twoInstancesAndASession(kit, made(info));
        }

        @Test
        void failsAnAssertion(LoopbackKit kit, TestInfo info) {
            twoInstancesAndASession(kit, made(info));
            fail("on purpose");
        }

        @Test
        void throwsAnException(LoopbackKit kit, TestInfo info) {
            twoInstancesAndASession(kit, made(info));
            throw new IllegalStateException("on purpose");
        }

        @Test
        void failsInItsAfterEach(LoopbackKit kit, TestInfo info) {
            twoInstancesAndASession(kit, made(info));
        }

        @Test
        void failsWithAPeerRunning(LoopbackKit kit, TestInfo info) throws Exception {
            Made made = made(info);
            twoInstancesAndASession(kit, made);
            LoopbackPeer peer = kit.peer(Sleeper.class);
            made.peers.add(peer.pid());
            peer.awaitLine("sleeping");
            fail("on purpose");
        }

        @AfterEach
        void after(TestInfo info) {
            if (info.getTestMethod().orElseThrow().getName().equals("failsInItsAfterEach")) fail("on purpose");
        }
    }

    /** A failing test whose instance logged, beside an instance of nobody's test that logged too. */
    @ExtendWith(Loopback.class)
    static class Logs {
        static String outsider;

        @Test
        void failsAfterLoggingIn(LoopbackKit kit, TestInfo info) {
            Made made = made(info);
            int alice = kit.instance("alice");
            made.identities.add(kit.identity("alice"));
            zvJniConnect zv = kit.zv();
            int other = zv.jniInitialize(0, outsider, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
            assertTrue(other > 0, "outsider " + other);
            assertEquals(OK, zv.jniLoginNow(other, 0));
            assertEquals(OK, zv.jniCleanup(other));
            assertEquals(OK, zv.jniLoginNow(alice, 0));
            fail("on purpose");
        }

        @Test
        void passesAfterLoggingIn(LoopbackKit kit) {
            assertEquals(OK, kit.zv().jniLoginNow(kit.instance("alice"), 0));
        }
    }

    /** The kit of a test is the one its @BeforeEach and @AfterEach methods get. */
    @ExtendWith(Loopback.class)
    static class LifecycleMethods {
        private LoopbackKit before;
        private LoopbackKit during;
        private int alice;

        @BeforeEach
        void before(LoopbackKit kit) {
            before = kit;
            alice = kit.instance("alice");
        }

        @Test
        void usesTheKitOfItsBeforeEach(LoopbackKit kit) {
            during = kit;
            assertSame(before, kit);
            assertEquals(kit.identity("alice"), kit.zv().jniSelf(alice));
        }

        @AfterEach
        void after(LoopbackKit kit) {
            assertSame(during, kit);
        }
    }

    /** A kit is a test's: a constructor cannot have one. */
    @ExtendWith(Loopback.class)
    static class KitInAConstructor {
        KitInAConstructor(LoopbackKit kit) {
            fail("a constructor got " + kit);
        }

        @Test
        void neverRuns() {
        }
    }

    /** Sessions a test leaves, under the option that fails it for an open one. */
    @LoopbackTest(failOnOpenSessions = true)
    static class Sessions {
        @Test
        void leavesASessionOpen(LoopbackKit kit, TestInfo info) {
            Made made = made(info);
            int[] s = twoInstancesAndASession(kit, made);
            made.sessions.add(kit.await(s[1], EV_CONNECT).iSessNow);
        }

        @Test
        void leavesOneOpenThatTheKitDidNotSee(LoopbackKit kit, TestInfo info) {
            twoInstancesAndASession(kit, made(info));
        }

        @Test
        void opensOutsideTheKit(LoopbackKit kit, TestInfo info) {
            Made made = made(info);
            int alice = kit.instance("alice");
            kit.instance("bob");
            made.identities.add(kit.identity("alice"));
            int session = kit.zv().jniOpen(alice, kit.identity("bob"));
            assertTrue(session > 0);
            made.sessions.add(session);
        }

        @Test
        void closesBothSides(LoopbackKit kit, TestInfo info) {
            int[] s = twoInstancesAndASession(kit, made(info));
            int other = kit.await(s[1], EV_CONNECT).iSessNow;
            assertEquals(OK, kit.zv().jniClose(s[0], s[2]));
            assertEquals(OK, kit.zv().jniClose(s[1], other));
        }

        @Test
        void closesItsSideAndThePeerSeesIt(LoopbackKit kit, TestInfo info) {
            int[] s = twoInstancesAndASession(kit, made(info));
            int other = kit.await(s[1], EV_CONNECT).iSessNow;
            assertEquals(OK, kit.zv().jniClose(s[0], s[2]));
            assertEquals(other, kit.await(s[1], EV_CLOSE).iSessNow);
        }

        @Test
        @LoopbackTest(failOnOpenSessions = false)
        void leavesASessionOpenWhereTheMethodAllowsIt(LoopbackKit kit, TestInfo info) {
            twoInstancesAndASession(kit, made(info));
        }
    }

    /** A session left open without the option. */
    @ExtendWith(Loopback.class)
    static class SessionsUnchecked {
        @Test
        void leavesASessionOpen(LoopbackKit kit, TestInfo info) {
            twoInstancesAndASession(kit, made(info));
        }
    }

    /** Set by the test that runs the parallel fixtures: every one of their tests waits there for all the others. */
    static volatile CyclicBarrier together;

    /** A message from alice to bob, once every parallel test has its instances. */
    static void aliceTellsBob(LoopbackKit kit, TestInfo info) throws Exception {
        String text = info.getTestClass().orElseThrow().getSimpleName() + "." + info.getTestMethod().orElseThrow()
                .getName();
        Made made = MADE.computeIfAbsent(text, k -> new Made());
        int[] s = twoInstancesAndASession(kit, made);
        together.await(60, TimeUnit.SECONDS);
        byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
        assertEquals(bytes.length, kit.zv().jniWrite(s[0], s[2], bytes, 2));
        zvJniConnect.OutEvent e = kit.await(s[1], EV_READ);
        zvJniConnect.OutRead read = new zvJniConnect.OutRead();
        read.iPrio = e.iPrio;
        assertEquals(bytes.length, kit.zv().jniRead(s[1], e.iSessNow, 1000, read));
        assertEquals(text, new String(read.byBuf, StandardCharsets.UTF_8));
        together.await(60, TimeUnit.SECONDS);  // nobody ends an instance before all have read
    }

    /** Two test classes with the same names for their instances, run side by side. */
    @ExtendWith(Loopback.class)
    static class ParallelOne {
        @Test
        void first(LoopbackKit kit, TestInfo info) throws Exception {
            aliceTellsBob(kit, info);
        }

        @Test
        void second(LoopbackKit kit, TestInfo info) throws Exception {
            aliceTellsBob(kit, info);
        }
    }

    /** The same tests as ParallelOne, under another class. */
    static class ParallelTwo extends ParallelOne {
    }

    /** A peer that says so and sleeps until it is killed. */
    public static final class Sleeper {
        public static void main(String[] args) throws InterruptedException {
            System.out.println("sleeping");
            System.out.flush();
            Thread.sleep(TimeUnit.MINUTES.toMillis(10));
        }
    }

    /** A peer that prints its arguments, one a line, and then what it reads, until "exit <code>". */
    public static final class Echo {
        public static void main(String[] args) throws Exception {
            for (String a : args) System.out.println(a);
            System.out.flush();
            BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
            for (String line; (line = in.readLine()) != null; ) {
                if (line.startsWith("exit ")) System.exit(Integer.parseInt(line.substring(5)));
                System.out.println("got " + line);
                System.out.flush();
            }
        }
    }

    /** A peer that prints the flags its VM was started with and the zv.connect properties it has, one a line. */
    public static final class Flags {
        public static void main(String[] args) {
            for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) System.out.println("flag " + a);
            for (String key : System.getProperties().stringPropertyNames()) {
                if (key.startsWith("zv.connect.")) System.out.println("property " + key + "=" + System.getProperty(key));
            }
            System.out.println("done");
        }
    }

    /**
     * A peer in the mesh that initialises the identity of its first argument, opens a session to that of its second
     * and writes 1 KiB messages on every priority until it is killed, waiting where the reader's queue is full.
     */
    public static final class Writer {
        public static void main(String[] args) throws InterruptedException {
            zvJniConnect zv = new zvJniConnect();
            check(zv.jniSetConfig(LoopbackPeer.configuration()) == OK, "configuration");
            int me = zv.jniInitialize(0, args[0], "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
            check(me > 0, "initialize " + me);
            int session = zv.jniOpen(me, args[1]);
            check(session > 0, "open " + session);
            byte[] message = new byte[1024];
            for (long n = 0; ; n++) {
                int r = zv.jniWrite(me, session, message, (int) (n % 8));
                if (r == ERR_FULL) {
                    Thread.sleep(1);
                    continue;
                }
                check(r == message.length, "write " + r);
                if (n == 0) {
                    System.out.println("writing on session " + session);
                    System.out.flush();
                }
            }
        }

        private static void check(boolean ok, String what) {
            if (!ok) {
                System.out.println("FAILED " + what);
                System.exit(1);
            }
        }
    }
}
