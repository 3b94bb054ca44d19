package com.zelvane.connect.bench;

import java.lang.management.ManagementFactory;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * One fresh VM of a run: times the cases it is given, one after the other, and prints one line per case. Each case
 * is warmed up until five consecutive batches agree within 5% (or a time limit passes), then timed in a fixed number
 * of batches of a fixed call count.
 *
 * <pre>
 * Fork --list                      prints the VM's cases: "case id group kind bytes"
 * Fork [options] id...             prints "ok id calls-per-batch steady warm-up-ms ns/call..." or "missing id why"
 *   --batches N --batch-ms T --warmup-min-ms T --warmup-max-ms T
 * </pre>
 */
public final class Fork {
    /** Where every loop's result goes, so that none of them is dead code. */
    public static volatile long sink;

    private Fork() {
    }

    public static void main(String[] args) {
        for (String a : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            if (a.startsWith("-Xcheck:jni")) {
                System.err.println("benchmarks never run under -Xcheck:jni");
                System.exit(2);
            }
        }
        List<Case> cases = Cases.all();
        if (args.length == 1 && args[0].equals("--list")) {
            System.out.println("vm\t" + Runtime.version().feature() + "\t" + System.getProperty("java.vm.vendor") + "\t"
                    + System.getProperty("java.runtime.version"));
            for (Case c : cases) System.out.println("case\t" + c.id + "\t" + c.group + "\t" + c.kind + "\t" + c.bytes);
            return;
        }
        int batches = 10;
        long batchNs = 25_000_000L, warmMinNs = 200_000_000L, warmMaxNs = 1_500_000_000L;
        List<String> ids = new ArrayList<>();
        for (int i = 0; i < args.length; i++) {
            switch (args[i]) {
                case "--batches": batches = Integer.parseInt(args[++i]); break;
                case "--batch-ms": batchNs = Long.parseLong(args[++i]) * 1_000_000L; break;
                case "--warmup-min-ms": warmMinNs = Long.parseLong(args[++i]) * 1_000_000L; break;
                case "--warmup-max-ms": warmMaxNs = Long.parseLong(args[++i]) * 1_000_000L; break;
                default: ids.add(args[i]);
            }
        }
        checkLibrary();
        Map<String, Case> byId = new HashMap<>();
        for (Case c : cases) byId.put(c.id, c);
        for (String id : ids) {
            Case c = byId.get(id);
            if (c == null) {
                System.out.println("missing\t" + id + "\tno such case");
                continue;
            }
            try {
                System.out.println(measure(c, batches, batchNs, warmMinNs, warmMaxNs));
            } catch (UnsatisfiedLinkError e) {
                // a native method not in the module yet
                System.out.println("missing\t" + id + "\t" + e.getMessage());
            }
        }
    }

    /** The bridge must have been loaded against the benchmark library, not any other. */
    private static void checkLibrary() {
        String v = Cases.H.Z.jniVersion();
        if (v == null || !v.startsWith("zvDllConnect bench")) {
            System.err.println("the bridge is not bound to the benchmark library (version text: " + v + ")");
            System.exit(2);
        }
    }

    private static String measure(Case c, int batches, long batchNs, long warmMinNs, long warmMaxNs) {
        int n = 1;
        Deque<Double> recent = new ArrayDeque<>();
        long start = System.nanoTime();
        boolean steady = false;
        while (true) {
            long t0 = System.nanoTime();
            sink += c.loop.run(n);
            long dt = System.nanoTime() - t0;
            // Aim the next batch at the batch time; a full-size batch counts towards steadiness.
            if (dt >= batchNs / 2) {
                recent.addLast(dt / (double) n);
                if (recent.size() > 5) recent.removeFirst();
            }
            double scale = batchNs / (double) Math.max(dt, 1);
            n = (int) Math.max(1, Math.min(Integer.MAX_VALUE / 2, n * Math.min(scale, 8.0)));
            long elapsed = System.nanoTime() - start;
            if (recent.size() == 5 && elapsed >= warmMinNs && spread(recent) <= 0.05) {
                steady = true;
                break;
            }
            if (elapsed >= warmMaxNs) break;
        }
        long warmMs = (System.nanoTime() - start) / 1_000_000L;
        StringBuilder line = new StringBuilder("ok\t" + c.id + "\t" + n + "\t" + steady + "\t" + warmMs);
        for (int b = 0; b < batches; b++) {
            long t0 = System.nanoTime();
            sink += c.loop.run(n);
            long dt = System.nanoTime() - t0;
            line.append('\t').append(String.format(Locale.ROOT, "%.3f", dt / (double) n));
        }
        return line.toString();
    }

    private static double spread(Deque<Double> values) {
        List<Double> v = new ArrayList<>(values);
        Collections.sort(v);
        return (v.get(v.size() - 1) - v.get(0)) / v.get(v.size() / 2);
    }
}
