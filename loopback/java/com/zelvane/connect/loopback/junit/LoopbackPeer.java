package com.zelvane.connect.loopback.junit;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A peer process of a test: a VM started with the test VM's own {@code java}, class path, VM flags and library
 * settings, in the test's mesh, running a main class of the test's. Its standard output and standard error are read
 * line by line as it runs; the test waits for a line, writes lines to its standard input, kills it, or waits for its
 * exit code. {@link LoopbackKit#peer} starts one; it is ended, if it still runs, when its test ends.
 *
 * <p>The main class joins the mesh by setting the configuration {@link #configuration()} gives
 * ({@code zv.jniSetConfig(LoopbackPeer.configuration())}) before it initialises an instance, under an identity its
 * test passes as an argument ({@link LoopbackKit#identity}), and tells its test what it does by printing lines. Its
 * log lines go to its standard output with the rest; the test's failure report carries that output.
 */
public final class LoopbackPeer {
    /** How long {@link #awaitLine(String)} waits: long, since it only keeps a broken peer from hanging the run. */
    public static final long DEFAULT_WAIT_SECONDS = 60;

    private final String name;
    private final Process process;
    private final List<String> lines = new ArrayList<>();
    private int next;  // the first line no wait has passed yet
    private boolean ended;

    LoopbackPeer(String name, List<String> command) throws IOException {
        this.name = name;
        // The VM itself, not a shell around it: a kill reaches the process that holds the peer's instances.
        this.process = new ProcessBuilder(command).redirectErrorStream(true).start();
        Thread reader = new Thread(this::readOutput, "zvloopback-junit peer " + name);
        reader.setDaemon(true);
        reader.start();
    }

    /**
     * The configuration text a peer's main sets before it initialises an instance: the test's mesh and the module's
     * receive-priority switch, as in its test's VM.
     *
     * @return the text for {@code jniSetConfig}
     * @throws IllegalStateException in a VM that {@link LoopbackKit#peer} did not start
     */
    public static String configuration() {
        String text = System.getProperty(LoopbackRun.PEER_CONFIGURATION);
        if (text == null) {
            throw new IllegalStateException("not a peer VM: " + LoopbackRun.PEER_CONFIGURATION
                    + " is not set; LoopbackKit.peer starts peers with it");
        }
        return text;
    }

    private void readOutput() {
        try (BufferedReader in = new BufferedReader(
                new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = in.readLine()) != null; ) {
                synchronized (this) {
                    lines.add(line);
                    notifyAll();
                }
            }
        } catch (IOException ignored) {
            // the stream ends with the process
        }
        synchronized (this) {
            ended = true;
            notifyAll();
        }
    }

    /**
     * Waits, at most {@link #DEFAULT_WAIT_SECONDS}, for the next line the peer prints that starts with {@code prefix}.
     *
     * @param prefix what the line starts with
     * @return the whole line
     * @throws AssertionError if the peer ended or the time passed first; its message holds the peer's output
     */
    public String awaitLine(String prefix) {
        return awaitLine(prefix, DEFAULT_WAIT_SECONDS, TimeUnit.SECONDS);
    }

    /**
     * Waits for the next line the peer prints that starts with {@code prefix}, passing over the lines before it; the
     * next wait starts after it.
     *
     * @param prefix what the line starts with
     * @param timeout how long to wait at most
     * @param unit the unit of {@code timeout}
     * @return the whole line
     * @throws AssertionError if the peer ended or the time passed first; its message holds the peer's output
     */
    public synchronized String awaitLine(String prefix, long timeout, TimeUnit unit) {
        long deadline = System.nanoTime() + unit.toNanos(timeout);
        for (;;) {
            while (next < lines.size()) {
                String line = lines.get(next++);
                if (line.startsWith(prefix)) return line;
            }
            if (ended) {
                throw new AssertionError("peer " + name + " ended before it printed a line starting with \"" + prefix
                        + "\" (exit code " + exitCodeOnceEnded() + "); its output:\n" + output());
            }
            long left = deadline - System.nanoTime();
            if (left <= 0) {
                throw new AssertionError("peer " + name + " printed no line starting with \"" + prefix + "\" within "
                        + timeout + " " + unit.toString().toLowerCase() + "; its output:\n" + output());
            }
            try {
                TimeUnit.NANOSECONDS.timedWait(this, left);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                throw new AssertionError("interrupted while waiting for peer " + name, e);
            }
        }
    }

    private String exitCodeOnceEnded() {
        try {
            return process.waitFor(10, TimeUnit.SECONDS) ? String.valueOf(process.exitValue()) : "none yet";
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return "unknown";
        }
    }

    /**
     * Writes a line to the peer's standard input.
     *
     * @param line the line, without its end
     * @throws IOException if the peer no longer reads
     */
    public void send(String line) throws IOException {
        OutputStream in = process.getOutputStream();
        in.write((line + "\n").getBytes(StandardCharsets.UTF_8));
        in.flush();
    }

    /**
     * Kills the peer's VM with SIGKILL (on Windows, ends it at once), as a crash would: no shutdown hook, no
     * clean-up of its instances. Waits for it to be gone.
     *
     * @return its exit code (on Linux 137, 128 plus the signal's number)
     */
    public int kill() {
        process.destroyForcibly();
        return waitFor(DEFAULT_WAIT_SECONDS, TimeUnit.SECONDS);
    }

    /**
     * Waits for the peer to end by itself.
     *
     * @param timeout how long to wait at most
     * @param unit the unit of {@code timeout}
     * @return its exit code
     * @throws AssertionError if it still runs after the time; its message holds the peer's output
     */
    public int waitFor(long timeout, TimeUnit unit) {
        try {
            if (!process.waitFor(timeout, unit)) {
                throw new AssertionError("peer " + name + " still runs after " + timeout + " "
                        + unit.toString().toLowerCase() + "; its output:\n" + output());
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new AssertionError("interrupted while waiting for peer " + name, e);
        }
        return process.exitValue();
    }

    /**
     * Whether the peer still runs.
     *
     * @return true until its process has ended
     */
    public boolean isAlive() {
        return process.isAlive();
    }

    /**
     * The process id of the peer's VM.
     *
     * @return its pid
     * @throws UnsupportedOperationException on Java 8, whose {@code Process} does not tell
     */
    public long pid() {
        try {
            return (Long) Process.class.getMethod("pid").invoke(process);
        } catch (ReflectiveOperationException e) {
            throw new UnsupportedOperationException("this VM does not tell a process's id", e);
        }
    }

    /**
     * Everything the peer printed so far, standard output and standard error together.
     *
     * @return its lines, each ended with a newline
     */
    public synchronized String output() {
        StringBuilder all = new StringBuilder();
        for (String line : lines) all.append(line).append('\n');
        return all.toString();
    }

    /**
     * The name the peer goes by in reports: its main class's simple name.
     *
     * @return the name
     */
    public String name() {
        return name;
    }

    /** Ends the peer if it still runs, when its test ends. */
    void end() {
        if (process.isAlive()) kill();
    }
}
