package com.zelvane.connect;

import static org.junit.jupiter.api.Assertions.*;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.zelvane.connect.testing.ChildVm;
import com.zelvane.connect.testing.LoadProbe;
import com.zelvane.connect.testing.TwoLoaders;
import com.zelvane.connect.testing.VmComplaints;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * The trace ({@code zv.connect.trace}) in child VMs that load the complete jar: its records against the calls made,
 * the loader's insertion of the tracing library (and nothing of it when the trace is not asked for), and the trace
 * file's refusals and mode.
 */
class TraceOnLinux {
    private static final Path JAR = Path.of(System.getProperty("zv.test.jar"));
    private static final Path STANDIN_DIR = Path.of(System.getProperty("zv.test.standin"));
    private static final Path VARIANTS = Path.of(System.getProperty("zv.test.variants"));

    @TempDir
    Path dir;

    /** A child VM with the complete jar first on its class path, its cache in the test's folder. */
    private ChildVm.Result run(Map<String, String> env, List<String> props, Class<?> main, String... args)
            throws Exception {
        List<String> vm = new ArrayList<>();
        vm.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        vm.add("-cp");
        vm.add(JAR + ":" + System.getProperty("java.class.path"));
        vm.addAll(props);
        Map<String, String> e = new HashMap<>(env);
        e.put("XDG_CACHE_HOME", dir.resolve("cache").toString());
        e.putIfAbsent("ZV_CONNECT_TRACE", null);
        return ChildVm.finish(ChildVm.start(ChildVm.command(vm, main, args), e));
    }

    /** The bytes of the data asked for by the property, by the environment, or not at all. */
    static Stream<Arguments> dataSettings() {
        return Stream.of(Arguments.of("not asked", List.of(), Map.of(), false),
                Arguments.of("-Dzv.connect.trace.data=true", List.of("-Dzv.connect.trace.data=true"), Map.of(), true),
                Arguments.of("ZV_CONNECT_TRACE_DATA=true", List.of(), Map.of("ZV_CONNECT_TRACE_DATA", "true"), true),
                Arguments.of("-Dzv.connect.trace.data=false", List.of("-Dzv.connect.trace.data=false"), Map.of(),
                        false));
    }

    @ParameterizedTest(name = "data {0}")
    @MethodSource("dataSettings")
    void everyOperationOfAHostileLibraryIsTracedAsTheModuleSawIt(String how, List<String> dataProps,
            Map<String, String> dataEnv, boolean data) throws Exception {
        long seed = Long.getLong("zv.hostile.seed", new Random().nextLong());
        Path trace = dir.resolve("calls.trace");
        Map<String, String> env = new HashMap<>(dataEnv);
        env.put("ZV_STANDIN_HOSTILE", Long.toString(seed));
        env.putIfAbsent("ZV_CONNECT_TRACE_DATA", null);
        List<String> props = new ArrayList<>(dataProps);
        props.add("-Dzv.connect.trace=" + trace);
        ChildVm.Result r = run(env, props, TracedCalls.class, Long.toString(seed), data ? "data" : "none");
        String out = r.text();
        assertEquals(0, r.exitCode, "seed " + seed + " (replay: -Dzv.hostile.seed=" + seed + "):\n" + out);
        assertTrue(out.contains("checked "), out);
        VmComplaints.assertNone(out);
        assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(trace)),
                "the trace is its owner's alone");
    }

    /** The property and the environment variable each turn the trace on; the property wins over the variable. */
    static Stream<Arguments> ways() {
        return Stream.of(Arguments.of("property", true, false), Arguments.of("environment", false, true),
                Arguments.of("both", true, true));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("ways")
    void theTracingLibraryComesFromTheCacheAndTheModuleBindsToIt(String way, boolean property, boolean environment)
            throws Exception {
        Path byProperty = dir.resolve("p.trace"), byEnvironment = dir.resolve("e.trace");
        Map<String, String> env = new HashMap<>();
        if (environment) env.put("ZV_CONNECT_TRACE", byEnvironment.toString());
        List<String> props = new ArrayList<>(List.of("-Dzv.connect.debug=true"));
        if (property) props.add("-Dzv.connect.trace=" + byProperty);
        ChildVm.Result r = run(env, props, LoadProbe.class);
        String out = r.text();
        assertEquals(0, r.exitCode, out);
        Path expected = property ? byProperty : byEnvironment;
        assertTrue(out.contains("tracing every call into " + expected + " through " + dir.resolve("cache")), out);
        assertTrue(out.contains("MAPPED=" + dir.resolve("cache")) && out.contains("libzvTrace.so"), out);
        assertTrue(out.contains("MAPPED=" + STANDIN_DIR.resolve("libzvDllConnect.so")), out);
        assertTrue(Files.isRegularFile(expected), "the trace was made");
        if (property) assertFalse(Files.exists(byEnvironment), "the property wins");
        // The module's version call went through the tracer to the scripted library.
        String trace = Files.readString(expected);
        assertTrue(trace.contains("\"op\":\"zvcVersion\""), trace);
        assertTrue(trace.contains("\"library\":\"" + STANDIN_DIR.resolve("libzvDllConnect.so") + "\""), trace);
    }

    /**
     * The tracing library offers every operation, so a library lacking one would no longer fail the module's load:
     * the loader reads the library's symbols instead, and fails as it does untraced.
     */
    @Test
    void aLibraryLackingAnOperationFailsTracedAsUntraced() throws Exception {
        Path lacking = VARIANTS.resolve("lacks-zvcVersion").resolve("libzvDllConnect.so");
        assumeTrue(Files.exists(lacking), "the library variants are built outside the sanitizer build only");
        for (boolean traced : new boolean[] {false, true}) {
            List<String> props = new ArrayList<>(List.of("-Dzv.connect.library=" + lacking));
            if (traced) props.add("-Dzv.connect.trace=" + dir.resolve("lacking.trace"));
            ChildVm.Result r = run(Map.of(), props, LoadProbe.class);
            String out = r.text();
            assertEquals(3, r.exitCode, out);
            assertTrue(out.contains("the connection library " + lacking + " lacks the operation zvcVersion"), out);
        }
        assertFalse(Files.exists(dir.resolve("lacking.trace")), "nothing loaded, nothing traced");
    }

    @Test
    void unsetNothingOfTheTraceLoads() throws Exception {
        ChildVm.Result r = run(Map.of(), List.of("-Dzv.connect.debug=true"), LoadProbe.class);
        String out = r.text();
        assertEquals(0, r.exitCode, out);
        assertFalse(out.contains("zvTrace") || out.contains("tracing"), out);
        assertTrue(out.contains("MAPPED=" + STANDIN_DIR.resolve("libzvDllConnect.so")), out);
    }

    /** Class loaders of one VM at once, and one after them, all trace into the one file the first one made. */
    @Test
    void classLoadersOfOneVmShareItsTrace() throws Exception {
        Path trace = dir.resolve("loaders.trace");
        // The module from the jar, of which each class loader gets a copy; and the third one's comes after the first
        // two are gone, with the tracing library kept for the process.
        Files.createDirectories(dir.resolve("empty"));
        ChildVm.Result r = run(Map.of(), List.of("-Djava.library.path=" + dir.resolve("empty"),
                "-Dzv.connect.trace=" + trace), TwoLoaders.class, JAR.toString(), "2");
        String out = r.text();
        assertEquals(0, r.exitCode, out);
        for (int n = 1; n <= 3; n++) assertTrue(out.contains("LOADER" + n + " "), out);
        assertFalse(out.contains("FAILED"), out);
        VmComplaints.assertNone(out);
        long versions = Files.readAllLines(trace).stream().filter(l -> l.contains("\"op\":\"zvcVersion\"")).count();
        assertTrue(versions >= 3, "every loader's calls in the trace: " + versions);
    }

    /**
     * %p in the name is the VM's process id: two VMs with one setting make a trace each, the second no refusal; each
     * trace's configuration in a folder of its own, named by its contents, so that a VM starting while another loads
     * never rewrites the configuration the other's tracing library is about to read.
     */
    @Test
    void percentPNamesOneTracePerVm() throws Exception {
        for (int i = 0; i < 2; i++) {
            ChildVm.Result r = run(Map.of(), List.of("-Dzv.connect.trace=" + dir.resolve("vm-%p.trace")),
                    LoadProbe.class);
            assertEquals(0, r.exitCode, r.text());
        }
        try (Stream<Path> traces = Files.list(dir)) {
            List<String> names = traces.map(p -> p.getFileName().toString()).filter(n -> n.endsWith(".trace"))
                    .sorted().collect(java.util.stream.Collectors.toList());
            assertEquals(2, names.size(), names.toString());
            for (String n : names) assertTrue(n.matches("vm-[0-9]+\\.trace"), n);
            List<String> configured = new ArrayList<>();
            try (Stream<Path> files = Files.walk(dir.resolve("cache"))) {
                for (Path f : (Iterable<Path>) files::iterator) {
                    if (!f.getFileName().toString().equals("trace.conf")) continue;
                    for (String line : Files.readAllLines(f)) {
                        if (line.startsWith("file=")) {
                            configured.add(Path.of(line.substring("file=".length())).getFileName().toString());
                        }
                    }
                }
            }
            java.util.Collections.sort(configured);
            assertEquals(names, configured, "one configuration per trace, each naming its own file");
        }
    }

    /** What a trace file must not be: each refused before anything is loaded, the file as it was. */
    static Stream<Arguments> refusedFiles() {
        return Stream.of(Arguments.of("a file that exists", "exists already"),
                Arguments.of("a link to another file", "exists already"),
                Arguments.of("a link to nowhere", "exists already"),
                Arguments.of("a missing folder", "its folder does not exist"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedFiles")
    void aTraceIsAlwaysANewFile(String what, String message) throws Exception {
        Path trace = dir.resolve("t.trace"), other = dir.resolve("other");
        Files.writeString(other, "someone else's\n");
        switch (what) {
            case "a file that exists": Files.writeString(trace, "before\n"); break;
            case "a link to another file": Files.createSymbolicLink(trace, other); break;
            case "a link to nowhere": Files.createSymbolicLink(trace, dir.resolve("nowhere")); break;
            default: trace = dir.resolve("missing").resolve("t.trace");
        }
        ChildVm.Result r = run(Map.of(), List.of("-Dzv.connect.trace=" + trace), LoadProbe.class);
        String out = r.text();
        assertEquals(3, r.exitCode, out);
        assertTrue(out.contains("the trace file " + trace + " named by zv.connect.trace") && out.contains(message),
                out);
        assertEquals("someone else's\n", Files.readString(other));
        assertFalse(Files.exists(dir.resolve("nowhere")), "nothing made through a link");
    }
}
