package com.zelvane.connect.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.regex.Pattern;

/**
 * Runs the benchmarks: every group of cases in several fresh VMs of each Java version, round after round, then
 * hands the figures to {@link Report}.
 *
 * <pre>
 * Bench --vm 17=JAVA [--vm 25=JAVA] --cp CP [--cp-for 25=EXTRA] --library-path P --ld-library-path P
 *       --connlib LIB --out DIR [--gnuplot GNUPLOT] [--forks 3] [--batches 10] [--batch-ms 25]
 *       [--warmup-min-ms 200] [--warmup-max-ms 1500] [--only REGEX] [--jvm-arg ARG]...
 * </pre>
 */
public final class Bench {
    private Bench() {
    }

    /** A VM the cases run on: its label, java launcher, class path and what its listing said. */
    static final class Vm {
        final String label, java, classPath;
        int feature;
        String description;
        final List<String[]> cases = new ArrayList<>();  // id, group, kind, bytes

        Vm(String label, String java, String classPath) {
            this.label = label;
            this.java = java;
            this.classPath = classPath;
        }
    }

    /** What one case measured on one VM: each fork's batches. */
    static final class Result {
        final String vm, id, group, kind;
        final int bytes;
        final List<double[]> forks = new ArrayList<>();
        final List<Boolean> steady = new ArrayList<>();
        String missing;

        Result(String vm, String id, String group, String kind, int bytes) {
            this.vm = vm;
            this.id = id;
            this.group = group;
            this.kind = kind;
            this.bytes = bytes;
        }
    }

    public static void main(String[] args) throws Exception {
        Map<String, String> vms = new LinkedHashMap<>(), extraCp = new LinkedHashMap<>();
        List<String> jvmArgs = new ArrayList<>();
        String cp = null, libPath = null, ldPath = null, connlib = null, out = null, gnuplot = null;
        String only = null;
        int forks = 3, batches = 10, batchMs = 25, warmMinMs = 200, warmMaxMs = 1500;
        for (int i = 0; i < args.length; i++) {
            String a = args[i], v = i + 1 < args.length ? args[i + 1] : null;
            switch (a) {
                case "--vm": put(vms, v); break;
                case "--cp": cp = v; break;
                case "--cp-for": put(extraCp, v); break;
                case "--library-path": libPath = v; break;
                case "--ld-library-path": ldPath = v; break;
                case "--connlib": connlib = v; break;
                case "--out": out = v; break;
                case "--gnuplot": gnuplot = v; break;
                case "--forks": forks = Integer.parseInt(v); break;
                case "--batches": batches = Integer.parseInt(v); break;
                case "--batch-ms": batchMs = Integer.parseInt(v); break;
                case "--warmup-min-ms": warmMinMs = Integer.parseInt(v); break;
                case "--warmup-max-ms": warmMaxMs = Integer.parseInt(v); break;
                case "--only": only = v; break;
                case "--jvm-arg": jvmArgs.add(v); break;
                default: throw new IllegalArgumentException("unknown option " + a);
            }
            i++;
        }
        if (vms.isEmpty() || cp == null || libPath == null || connlib == null || out == null) {
            throw new IllegalArgumentException("--vm, --cp, --library-path, --connlib and --out are required");
        }
        Path outDir = Path.of(out);
        Files.createDirectories(outDir);

        List<Vm> vmList = new ArrayList<>();
        for (Map.Entry<String, String> e : vms.entrySet()) {
            String extra = extraCp.get(e.getKey());
            Vm vm = new Vm(e.getKey(), e.getValue(), extra == null ? cp : cp + java.io.File.pathSeparator + extra);
            list(vm, libPath, ldPath, connlib, jvmArgs);
            vmList.add(vm);
        }

        // Results keyed by vm and case; groups per vm.
        Map<String, Result> results = new LinkedHashMap<>();
        Pattern filter = only == null ? null : Pattern.compile(only);
        Map<Vm, Map<String, List<String>>> groups = new LinkedHashMap<>();
        for (Vm vm : vmList) {
            Map<String, List<String>> g = new LinkedHashMap<>();
            for (String[] c : vm.cases) {
                if (filter != null && !filter.matcher(c[1]).matches()) continue;
                g.computeIfAbsent(c[1], k -> new ArrayList<>()).add(c[0]);
                results.put(vm.label + "|" + c[0], new Result(vm.label, c[0], c[1], c[2], Integer.parseInt(c[3])));
            }
            groups.put(vm, g);
        }

        int total = 0;
        for (Map<String, List<String>> g : groups.values()) total += g.size() * forks;
        int done = 0;
        long start = System.nanoTime();
        List<String> forkArgs = List.of("--batches", "" + batches, "--batch-ms", "" + batchMs, "--warmup-min-ms",
                "" + warmMinMs, "--warmup-max-ms", "" + warmMaxMs);
        for (int round = 0; round < forks; round++) {
            for (Vm vm : vmList) {
                List<String> order = new ArrayList<>(groups.get(vm).keySet());
                Collections.shuffle(order, new Random(round * 31L + vm.label.hashCode()));
                for (String group : order) {
                    List<String> ids = new ArrayList<>(groups.get(vm).get(group));
                    Collections.rotate(ids, round);  // each fork times the group's cases in another order
                    List<String> cmd = command(vm, libPath, connlib, jvmArgs, "com.zelvane.connect.bench.Fork");
                    cmd.addAll(forkArgs);
                    cmd.addAll(ids);
                    List<String> lines = run(cmd, ldPath);
                    for (String line : lines) {
                        String[] f = line.split("\t");
                        Result r = results.get(vm.label + "|" + (f.length > 1 ? f[1] : ""));
                        if (r == null) continue;
                        if (f[0].equals("ok")) {
                            double[] b = new double[f.length - 5];
                            for (int k = 5; k < f.length; k++) b[k - 5] = Double.parseDouble(f[k]);
                            r.forks.add(b);
                            r.steady.add(Boolean.parseBoolean(f[3]));
                        } else if (f[0].equals("missing")) {
                            r.missing = f.length > 2 ? f[2] : "missing";
                        }
                    }
                    done++;
                    double s = (System.nanoTime() - start) / 1e9;
                    System.out.printf("[%3d/%d] JDK %-3s %-22s %6.0f s elapsed, about %4.0f s to go%n", done, total,
                            vm.label, group, s, s / done * (total - done));
                }
            }
        }
        new Report(vmList, results, outDir, gnuplot).write();
    }

    private static void put(Map<String, String> m, String kv) {
        int eq = kv.indexOf('=');
        if (eq <= 0) throw new IllegalArgumentException("expected LABEL=VALUE, got " + kv);
        m.put(kv.substring(0, eq), kv.substring(eq + 1));
    }

    private static List<String> command(Vm vm, String libPath, String connlib, List<String> jvmArgs, String main) {
        List<String> cmd = new ArrayList<>();
        cmd.add(vm.java);
        if (vm.feature >= 22) cmd.add("--enable-native-access=ALL-UNNAMED");
        cmd.addAll(jvmArgs);
        cmd.add("-Djava.library.path=" + libPath);
        cmd.add("-Dzv.bench.connlib=" + connlib);
        cmd.add("-cp");
        cmd.add(vm.classPath);
        cmd.add(main);
        return cmd;
    }

    private static void list(Vm vm, String libPath, String ldPath, String connlib, List<String> jvmArgs)
            throws IOException, InterruptedException {
        List<String> cmd = command(vm, libPath, connlib, jvmArgs, "com.zelvane.connect.bench.Fork");
        cmd.add("--list");
        for (String line : run(cmd, ldPath)) {
            String[] f = line.split("\t");
            if (f[0].equals("vm")) {
                vm.feature = Integer.parseInt(f[1]);
                vm.description = f[2] + " " + f[3];
            } else if (f[0].equals("case")) {
                vm.cases.add(new String[] {f[1], f[2], f[3], f[4]});
            }
        }
        if (vm.description == null) throw new IllegalStateException("JDK " + vm.label + " listed no cases");
    }

    /** Runs a fork with a clean environment for the VM's options; its standard error passes through. */
    private static List<String> run(List<String> cmd, String ldPath) throws IOException, InterruptedException {
        ProcessBuilder pb = new ProcessBuilder(cmd);
        for (String v : new String[] {"JAVA_TOOL_OPTIONS", "JDK_JAVA_OPTIONS", "_JAVA_OPTIONS"}) {
            pb.environment().remove(v);
        }
        if (ldPath != null) pb.environment().put("LD_LIBRARY_PATH", ldPath);
        pb.redirectError(ProcessBuilder.Redirect.INHERIT);
        Process p = pb.start();
        List<String> lines = new ArrayList<>();
        try (BufferedReader r = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = r.readLine()) != null; ) lines.add(line);
        }
        int rc = p.waitFor();
        if (rc != 0) throw new IllegalStateException("fork exited with " + rc + ": " + String.join(" ", cmd));
        return lines;
    }
}
