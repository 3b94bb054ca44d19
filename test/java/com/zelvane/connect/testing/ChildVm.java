package com.zelvane.connect.testing;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * Runs a main class in a second VM started like this one (same java, class path and JVM flags, -Xcheck:jni among
 * them), for what a test cannot see from inside its own VM: the process's standard output, a failing load.
 */
public final class ChildVm {
    /** What the child VM did. */
    public static final class Result {
        public final int exitCode;
        /** Standard output, with standard error merged in unless the child was started apart, as raw bytes. */
        public final byte[] output;
        /** Standard error of a child started apart; empty otherwise. */
        public final byte[] errors;

        Result(int exitCode, byte[] output, byte[] errors) {
            this.exitCode = exitCode;
            this.output = output;
            this.errors = errors;
        }

        /** The output, each byte as one char, so that any byte sequence can be searched. */
        public String text() {
            return new String(output, StandardCharsets.ISO_8859_1);
        }

        /** Standard error of a child started apart, each byte as one char. */
        public String errorText() {
            return new String(errors, StandardCharsets.ISO_8859_1);
        }
    }

    private ChildVm() {
    }

    /**
     * Starts {@code mainClass} with {@code args}, with this VM's java.library.path and class path.
     *
     * @param env changes to the child's environment; a null value removes the variable
     */
    public static Result run(Map<String, String> env, Class<?> mainClass, String... args)
            throws IOException, InterruptedException {
        List<String> vmArgs = new ArrayList<>();
        vmArgs.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        vmArgs.add("-cp");
        vmArgs.add(System.getProperty("java.class.path"));
        return finish(start(command(vmArgs, mainClass, args), env));
    }

    /**
     * The command line of a child VM: this VM's java and JVM flags (without its java.library.path), then
     * {@code vmArgs} (which give the class path or module path), the main class and its arguments.
     */
    public static List<String> command(List<String> vmArgs, Class<?> mainClass, String... args) {
        List<String> cmd = new ArrayList<>();
        cmd.add(ProcessHandle.current().info().command().orElseThrow());
        for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            if (!a.startsWith("-Djava.library.path=")) cmd.add(a);
        }
        cmd.addAll(vmArgs);
        cmd.add(mainClass.getName());
        cmd.addAll(List.of(args));
        return cmd;
    }

    /** Starts {@code cmd}; {@code env} changes the child's environment, a null value removing a variable. */
    public static Process start(List<String> cmd, Map<String, String> env) throws IOException {
        return start(cmd, env, null);
    }

    /** Starts {@code cmd} in the working folder {@code dir} (this VM's when null). */
    public static Process start(List<String> cmd, Map<String, String> env, java.io.File dir) throws IOException {
        return start(new ProcessBuilder(cmd).redirectErrorStream(true).directory(dir), env);
    }

    /**
     * Starts {@code cmd} with its standard error kept apart, for a child whose lines on standard output are parsed
     * while other threads of it write to standard error: one stream's lines can land inside the other's.
     */
    public static Process startApart(List<String> cmd, Map<String, String> env) throws IOException {
        return start(new ProcessBuilder(cmd), env);
    }

    private static Process start(ProcessBuilder pb, Map<String, String> env) throws IOException {
        env.forEach((k, v) -> {
            if (v == null) pb.environment().remove(k);
            else pb.environment().put(k, v);
        });
        return pb.start();
    }

    /** Reads the child's whole output (and its standard error, when apart) and waits for its end. */
    public static Result finish(Process p) throws IOException, InterruptedException {
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        Thread errReader = new Thread(() -> drain(p.getErrorStream(), err), "child-vm-stderr");
        errReader.start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        drain(p.getInputStream(), out);
        errReader.join();
        if (!p.waitFor(120, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new IllegalStateException("child VM did not finish");
        }
        return new Result(p.exitValue(), out.toByteArray(), err.toByteArray());
    }

    /** Copies {@code in} to its end; a merged child's error stream is empty at once. */
    private static void drain(InputStream in, ByteArrayOutputStream to) {
        try (in) {
            in.transferTo(to);
        } catch (IOException e) {
            throw new UncheckedIOException(e);
        }
    }
}
