package com.zelvane.connect.loopback.junit;

import com.zelvane.connect.loopback.LoopbackCodes;
import com.zelvane.connect.zvJniConnect;
import java.io.File;
import java.io.IOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Properties;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicLong;

/**
 * One test's share of the loopback, handed to the test by {@link Loopback}: instances under identities of its own,
 * the sessions and events it goes through, and its peer processes. Everything it started ends when the test ends,
 * whether it passed or not.
 *
 * <p>Identities: {@link #identity(String) identity("alice")} is the identity the name stands for in this test, the
 * same for each call in the test and unlike that of any other test, in this VM or another, run before, after or at
 * the same time. Give it to a peer as an argument, open a session to it with {@link #open}.
 *
 * <p>Sessions: the kit knows a session it opened ({@link #open}) or whose connect event it handed out ({@link #event},
 * {@link #await}); with {@link LoopbackTest#failOnOpenSessions()} a test fails if one of them, or any other of its
 * instances' sessions, is still connected on both sides at its end.
 *
 * <p>The kit sets the process's configuration (see {@link #configuration()}) at the start of each test; a test that
 * sets one of its own appends the kit's to it, or the instances it makes after that leave the kit's mesh and log
 * file.
 */
public final class LoopbackKit {
    /** How long {@link #await} waits for an event: long, since it only keeps a broken test from hanging the run. */
    public static final int DEFAULT_WAIT_MS = 60_000;

    private static final AtomicLong SERIAL = new AtomicLong();

    private final zvJniConnect zv;
    private final LoopbackRun run;
    private final String test;
    private final long logStart;
    private final Map<String, String> identities = new LinkedHashMap<>();
    /** The live instances the kit made: handle, identity. */
    private final Map<Integer, String> instances = new LinkedHashMap<>();
    /** The sessions the kit saw, per instance handle. */
    private final Map<Integer, Set<Integer>> sessions = new LinkedHashMap<>();
    private final List<LoopbackPeer> peers = new ArrayList<>();

    LoopbackKit(zvJniConnect zv, String test) {
        this.zv = zv;
        this.run = LoopbackRun.get(zv);
        this.test = test;
        this.logStart = run.logEnd();
    }

    /**
     * The module's object all of the kit's calls go through; a test calls the methods the kit does not wrap on it.
     *
     * @return the object
     */
    public zvJniConnect zv() {
        return zv;
    }

    /**
     * The identity {@code name} stands for in this test: the name, this VM's process id, a number no other test of
     * the VM has, and the test's name, cut to the loopback's limit of {@link LoopbackCodes#IDENTITY_MAX} bytes.
     *
     * @param name the name the test knows the peer by
     * @return the identity, the same for every call with that name in this test
     * @throws IllegalArgumentException if the name leaves no room within the limit
     */
    public synchronized String identity(String name) {
        String id = identities.get(name);
        if (id == null) {
            id = identity(name, run.pid, SERIAL.incrementAndGet(), test);
            identities.put(name, id);
        }
        return id;
    }

    /**
     * The identity of {@code name}, unique by the process id and the serial number, which come before the test's
     * name, the part that is cut to fit.
     */
    static String identity(String name, long pid, long serial, String test) {
        String unique = name + "@" + pid + "." + serial;
        int room = LoopbackCodes.IDENTITY_MAX - utf8Length(unique) - 1;
        if (name.isEmpty() || room < 0) {
            throw new IllegalArgumentException("the name \"" + name + "\" leaves no room for an identity of at most "
                    + LoopbackCodes.IDENTITY_MAX + " bytes with \"@" + pid + "." + serial + "\"");
        }
        StringBuilder id = new StringBuilder(unique).append(' ');
        int used = 0;
        for (int i = 0; i < test.length(); ) {
            int c = test.codePointAt(i);
            int bytes = utf8Length(new String(Character.toChars(c)));
            if (used + bytes > room) break;
            id.appendCodePoint(c);
            used += bytes;
            i += Character.charCount(c);
        }
        if (used == 0) id.setLength(id.length() - 1);  // no room for the test's name: no separator either
        return id.toString();
    }

    private static int utf8Length(String s) {
        return s.getBytes(StandardCharsets.UTF_8).length;
    }

    /**
     * Initialises an instance under {@link #identity(String) identity(name)}; it is cleaned up when the test ends.
     *
     * @param name the name the test knows it by
     * @return its handle
     * @throws AssertionError if the loopback refuses it, with its code
     */
    public int instance(String name) {
        String id = identity(name);
        int h = zv.jniInitialize(0, id, "", "", null, "", 0, 0, 0, 0, 0, 0, 0, 0);
        if (h <= 0) throw new AssertionError("jniInitialize(" + id + ") returned " + h);
        synchronized (this) {
            instances.put(h, id);
        }
        return h;
    }

    /**
     * Cleans an instance up before the test ends.
     *
     * @param instance its handle
     * @throws AssertionError if the loopback refuses, with its code
     */
    public void end(int instance) {
        int r = zv.jniCleanup(instance);
        synchronized (this) {
            instances.remove(instance);
            sessions.remove(instance);
        }
        if (r != LoopbackCodes.OK) throw new AssertionError("jniCleanup(" + instance + ") returned " + r);
    }

    /**
     * Opens a session from an instance to the peer that {@code peer} names in this test, in this VM or a peer VM.
     *
     * @param instance the handle of the instance that opens it
     * @param peer the name of the peer, as given to {@link #instance} or {@link #identity}
     * @return the session's handle on this side
     * @throws AssertionError if the loopback refuses, with its code
     */
    public int open(int instance, String peer) {
        String id = identity(peer);
        int s = zv.jniOpen(instance, id);
        if (s <= 0) throw new AssertionError("jniOpen(" + instance + ", " + id + ") returned " + s);
        seen(instance, s);
        return s;
    }

    /**
     * Takes the instance's next event, waiting at most {@code waitMs} milliseconds; a connect event's session
     * becomes one the kit knows.
     *
     * @param instance the handle of the instance
     * @param waitMs how long to wait, 0 to poll
     * @return the event, {@link LoopbackCodes#EV_NONE} if none came
     * @throws AssertionError if the loopback refuses, with its code
     */
    public zvJniConnect.OutEvent event(int instance, int waitMs) {
        zvJniConnect.OutEvent e = new zvJniConnect.OutEvent();
        int r = zv.jniEvent(instance, waitMs, e);
        if (r != LoopbackCodes.OK) throw new AssertionError("jniEvent(" + instance + ") returned " + r);
        if (e.iEventNow == LoopbackCodes.EV_CONNECT) seen(instance, e.iSessNow);
        return e;
    }

    /**
     * Waits, at most {@link #DEFAULT_WAIT_MS}, for the instance's next event of that code, passing over the others.
     *
     * @param instance the handle of the instance
     * @param code the event code, one of {@link LoopbackCodes}' {@code EV_} constants
     * @return the event
     * @throws AssertionError if none came in time
     */
    public zvJniConnect.OutEvent await(int instance, int code) {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(DEFAULT_WAIT_MS);
        for (;;) {
            long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
            if (left <= 0) {
                throw new AssertionError("no event " + code + " on instance " + instance + " within "
                        + DEFAULT_WAIT_MS + " ms");
            }
            zvJniConnect.OutEvent e = event(instance, (int) left);
            if (e.iEventNow == code) return e;
        }
    }

    private synchronized void seen(int instance, int session) {
        Set<Integer> of = sessions.get(instance);
        if (of == null) {
            of = new LinkedHashSet<>();
            sessions.put(instance, of);
        }
        of.add(session);
    }

    /**
     * Starts a peer VM running {@code mainClass} with {@code args}: this VM's {@code java}, class path (and module
     * path), VM flags (but a debugger's), and its {@code zv.connect} properties, with the test's mesh. The main class
     * is loaded from the class path. The peer is killed, if it still runs, when the test ends.
     *
     * @param mainClass a class with a {@code main} method on this VM's class path
     * @param args its arguments
     * @return the running peer
     * @throws IOException if the VM cannot be started
     * @throws UnsupportedOperationException where the loopback has no mesh (Windows)
     */
    public LoopbackPeer peer(Class<?> mainClass, String... args) throws IOException {
        if (run.mesh == null) throw new UnsupportedOperationException("the loopback's mesh is Linux only");
        LoopbackPeer peer = new LoopbackPeer(mainClass.getSimpleName(), peerCommand(mainClass, args));
        synchronized (this) {
            peers.add(peer);
        }
        return peer;
    }

    private List<String> peerCommand(Class<?> mainClass, String... args) {
        String home = System.getProperty("java.home");
        boolean windows = File.separatorChar == '\\';
        List<String> cmd = new ArrayList<>();
        cmd.add(home + File.separator + "bin" + File.separator + (windows ? "java.exe" : "java"));
        Set<String> given = new LinkedHashSet<>();
        for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            // A debugger's agent listens on a port: a second VM with it would not start.
            if (a.startsWith("-agentlib:jdwp") || a.startsWith("-Xrunjdwp") || a.equals("-Xdebug")) continue;
            if (a.startsWith("-D" + LoopbackRun.PEER_CONFIGURATION + "=")) continue;
            cmd.add(a);
            if (a.startsWith("-D")) given.add(a.substring(2).split("=", 2)[0]);
        }
        // Properties a test runner set from inside the VM (Surefire's systemPropertyVariables among them).
        Properties props = System.getProperties();
        for (String key : props.stringPropertyNames()) {
            if (key.startsWith("zv.connect.") && !given.contains(key)) cmd.add("-D" + key + "=" + props.getProperty(key));
        }
        cmd.add("-D" + LoopbackRun.PEER_CONFIGURATION + "=" + run.peerConfiguration);
        String modulePath = System.getProperty("jdk.module.path");
        boolean modulePathGiven = false;
        for (String a : cmd) modulePathGiven |= a.equals("-p") || a.startsWith("--module-path");
        if (modulePath != null && !modulePath.isEmpty() && !modulePathGiven) {
            cmd.add("--module-path");
            cmd.add(modulePath);
            cmd.add("--add-modules");
            cmd.add("ALL-MODULE-PATH");
        }
        cmd.add("-cp");
        cmd.add(System.getProperty("java.class.path"));
        cmd.add(mainClass.getName());
        cmd.addAll(Arrays.asList(args));
        return cmd;
    }

    /**
     * The configuration text the kit set for this VM: the module's switch {@code (InputRecvPrio){1}}, the
     * loopback's log file and, on Linux, its mesh folder.
     *
     * @return the text
     */
    public String configuration() {
        return run.configuration;
    }

    /**
     * The mesh folder this VM and its peers join: owner-only, in a folder of this VM's own in {@code java.io.tmpdir},
     * removed when the VM exits.
     *
     * @return the folder, or null where the loopback has no mesh (Windows)
     */
    public Path meshFolder() {
        return run.mesh;
    }

    /**
     * The loopback's log lines of this test so far: those of its instances, in their order.
     *
     * @return the lines, each {@code [zvloopback <identity>] <what happened>}
     */
    public List<String> logLines() {
        List<String> ids;
        synchronized (this) {
            ids = new ArrayList<>(identities.values());
        }
        return run.logLines(logStart, ids);
    }

    /** What the test leaves connected on both sides: a line per session, empty when nothing. */
    List<String> openSessions() {
        List<String> open = new ArrayList<>();
        Map<Integer, String> live;
        Map<Integer, Set<Integer>> known;
        synchronized (this) {
            live = new LinkedHashMap<>(instances);
            known = new LinkedHashMap<>(sessions);
        }
        for (Map.Entry<Integer, String> in : live.entrySet()) {
            int h = in.getKey();
            int named = 0;
            Set<Integer> of = known.get(h);
            if (of != null) {
                for (int s : of) {
                    if (zv.jniConnected(h, s) != 1) continue;
                    zvJniConnect.OutInfo info = new zvJniConnect.OutInfo();
                    String to = zv.jniInfo(h, s, info) == LoopbackCodes.OK ? info.sPeerID : "?";
                    open.add("session " + s + " of " + in.getValue() + " (instance " + h + ") to " + to);
                    named++;
                }
            }
            zvJniConnect.OutPeerFwdStatus status = new zvJniConnect.OutPeerFwdStatus();
            if (zv.jniPeerFwdStatus(h, status) == LoopbackCodes.OK && status.iSessCount > named) {
                open.add((status.iSessCount - named) + " session(s) of " + in.getValue() + " (instance " + h
                        + ") that the test did not open or take the connect event of through the kit");
            }
        }
        return open;
    }

    /** The test's log lines and each peer's output, for a failure report; empty when there is none. */
    String report() {
        StringBuilder all = new StringBuilder();
        List<String> lines = logLines();
        if (!lines.isEmpty()) {
            all.append("the loopback's log lines of ").append(test).append(":\n");
            for (String l : lines) all.append("  ").append(l).append('\n');
        }
        List<LoopbackPeer> started;
        synchronized (this) {
            started = new ArrayList<>(peers);
        }
        for (LoopbackPeer p : started) {
            all.append("the output of peer ").append(p.name()).append(p.isAlive() ? " (still running)" : "")
                    .append(":\n");
            for (String l : p.output().split("\n", -1)) {
                if (!l.isEmpty()) all.append("  ").append(l).append('\n');
            }
        }
        return all.toString();
    }

    /** Cleans up every instance the test left and ends every peer still running. */
    void close() {
        Map<Integer, String> live;
        List<LoopbackPeer> started;
        synchronized (this) {
            live = new LinkedHashMap<>(instances);
            started = new ArrayList<>(peers);
            instances.clear();
            sessions.clear();
            peers.clear();
        }
        for (int h : live.keySet()) zv.jniCleanup(h);
        for (LoopbackPeer p : started) p.end();
    }
}
