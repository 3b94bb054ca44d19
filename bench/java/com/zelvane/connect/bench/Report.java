package com.zelvane.connect.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Map;

/**
 * Turns the figures of a run into the table (printed and as Markdown), the raw and summary CSV files and the chart.
 * A case's figure is the median across forks of each fork's median batch, shown with the fastest and slowest fork.
 */
final class Report {
    private final List<Bench.Vm> vms;
    private final Map<String, Bench.Result> results;
    private final Path out;
    private final String gnuplot;
    private final StringBuilder md = new StringBuilder();

    Report(List<Bench.Vm> vms, Map<String, Bench.Result> results, Path out, String gnuplot) {
        this.vms = vms;
        this.results = results;
        this.out = out;
        this.gnuplot = gnuplot;
    }

    /** Median, fastest and slowest fork of one case, in ns per call. */
    static final class Stats {
        final double median, min, max;
        final int forks;

        Stats(double[] forkMedians) {
            double[] v = forkMedians.clone();
            Arrays.sort(v);
            median = median(v);
            min = v[0];
            max = v[v.length - 1];
            forks = v.length;
        }
    }

    static double median(double[] sorted) {
        int n = sorted.length;
        return n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }

    Stats stats(String vm, String id) {
        Bench.Result r = results.get(vm + "|" + id);
        if (r == null || r.forks.isEmpty()) return null;
        double[] m = new double[r.forks.size()];
        for (int i = 0; i < m.length; i++) {
            double[] b = r.forks.get(i).clone();
            Arrays.sort(b);
            m[i] = median(b);
        }
        return new Stats(m);
    }

    double ns(String vm, String id) {
        Stats s = stats(vm, id);
        return s == null ? Double.NaN : s.median;
    }

    void write() throws IOException {
        writeCsv();
        header();
        for (Bench.Vm vm : vms) methods(vm);
        alternatives();
        for (Bench.Vm vm : vms) throughput(vm);
        primitives();
        problems();
        Files.writeString(out.resolve("summary.md"), md.toString(), StandardCharsets.UTF_8);
        System.out.println();
        System.out.print(md);
        chart();
        System.out.println("\nwritten: " + out.resolve("summary.md") + ", raw.csv, summary.csv, bench.png");
    }

    // ---- files -----------------------------------------------------------------------------------------------------

    private void writeCsv() throws IOException {
        StringBuilder raw = new StringBuilder("vm,case,kind,group,bytes,fork,batch,ns_per_call\n");
        StringBuilder sum = new StringBuilder("vm,case,kind,group,bytes,forks,median_ns,min_ns,max_ns\n");
        for (Bench.Result r : results.values()) {
            for (int f = 0; f < r.forks.size(); f++) {
                double[] b = r.forks.get(f);
                for (int i = 0; i < b.length; i++) {
                    raw.append(String.join(",", r.vm, r.id, r.kind, r.group, "" + r.bytes, "" + (f + 1), "" + (i + 1),
                            fmt("%.3f", b[i]))).append('\n');
                }
            }
            Stats s = stats(r.vm, r.id);
            if (s != null) {
                sum.append(String.join(",", r.vm, r.id, r.kind, r.group, "" + r.bytes, "" + s.forks,
                        fmt("%.3f", s.median), fmt("%.3f", s.min), fmt("%.3f", s.max))).append('\n');
            }
        }
        Files.writeString(out.resolve("raw.csv"), raw, StandardCharsets.UTF_8);
        Files.writeString(out.resolve("summary.csv"), sum, StandardCharsets.UTF_8);
    }

    // ---- tables ----------------------------------------------------------------------------------------------------

    private void header() throws IOException {
        md.append("## Machine and run\n\n");
        md.append("- CPU: ").append(cpuModel()).append(", ").append(Runtime.getRuntime().availableProcessors())
                .append(" logical cores; ").append(System.getProperty("os.name")).append(' ')
                .append(System.getProperty("os.version")).append('\n');
        for (Bench.Vm vm : vms) md.append("- JDK ").append(vm.label).append(": ").append(vm.description).append('\n');
        Bench.Result any = results.values().stream().filter(r -> !r.forks.isEmpty()).findFirst().orElse(null);
        int forks = any == null ? 0 : any.forks.size(), batches = any == null ? 0 : any.forks.get(0).length;
        md.append("- ").append(forks).append(" forks per case and JDK, ").append(batches)
                .append(" measured batches per fork after warm-up; figures are ns per call, the median across forks "
                        + "of each fork's median batch, with the fastest and slowest fork in brackets\n\n");
    }

    private static String cpuModel() {
        try {
            for (String line : Files.readAllLines(Path.of("/proc/cpuinfo"))) {
                if (line.startsWith("model name")) return line.substring(line.indexOf(':') + 1).trim();
            }
        } catch (IOException e) {
            // not Linux: fall through
        }
        return System.getProperty("os.arch");
    }

    private void methods(Bench.Vm vm) {
        String v = vm.label;
        md.append("## Every method against its floor, JDK ").append(v).append("\n\n");
        md.append("| method | kind | empty native | + library call | floor | bridge | bridge ÷ floor | target |\n");
        md.append("|---|---|--:|--:|--:|--:|--:|---|\n");
        for (Cases.Method m : Cases.METHODS) {
            String c = m.caseName;
            String floorId = (m.passThrough() ? "lib:" : "req:") + c;
            double floor = ns(v, floorId), bridge = ns(v, "bridge:" + c);
            double target = m.passThrough() ? 1.10 : 1.15;
            double ratio = bridge / floor;
            String verdict = Double.isNaN(ratio) ? "≤ " + fmt("%.2f", target) + "×"
                    : (ratio <= target ? "≤ " : "**missed** ≤ ") + fmt("%.2f", target) + "×";
            md.append("| `").append(c).append("` | ").append(m.kind).append(" | ").append(num(ns(v, "empty:" + m.signature)))
                    .append(" | ").append(num(ns(v, "lib:" + c))).append(" | ")
                    .append(m.passThrough() ? "= library call" : num(floor)).append(" | ")
                    .append(withRange(v, "bridge:" + c)).append(" | ").append(ratio(ratio)).append(" | ")
                    .append(verdict).append(" |\n");
        }
        md.append('\n');
    }

    /** The alternative cases, each with the bridge on the same VM. */
    private static final List<String> ALT_CASES = new ArrayList<>();

    static {
        ALT_CASES.addAll(List.of("jniConnected", "jniEvent", "jniVersion"));
        for (int s : Cases.SIZES) ALT_CASES.add("jniWrite@" + s);
        for (int s : Cases.SIZES) ALT_CASES.add("jniRead@" + s);
    }

    private void alternatives() {
        md.append("## Against what a user would write instead (time per call; ratio below 1: the bridge is faster)\n\n");
        StringBuilder head = new StringBuilder("| case |"), rule = new StringBuilder("|---|");
        for (Bench.Vm vm : vms) {
            head.append(" bridge ").append(vm.label).append(" |");
            rule.append("--:|");
            for (String alt : new String[] {Case.FFM, Case.JNA}) {
                if (!hasKind(vm.label, alt)) continue;
                head.append(' ').append(alt.toUpperCase(Locale.ROOT)).append(' ').append(vm.label)
                        .append(" | bridge ÷ ").append(alt.toUpperCase(Locale.ROOT)).append(" |");
                rule.append("--:|--:|");
            }
        }
        md.append(head).append('\n').append(rule).append('\n');
        for (String c : ALT_CASES) {
            md.append("| `").append(c).append("` |");
            for (Bench.Vm vm : vms) {
                double bridge = ns(vm.label, "bridge:" + c);
                md.append(' ').append(withRange(vm.label, "bridge:" + c)).append(" |");
                for (String alt : new String[] {Case.FFM, Case.JNA}) {
                    if (!hasKind(vm.label, alt)) continue;
                    double a = ns(vm.label, alt + ":" + c);
                    md.append(' ').append(withRange(vm.label, alt + ":" + c)).append(" | ").append(ratio(bridge / a))
                            .append(" |");
                }
            }
            md.append('\n');
        }
        md.append('\n');
    }

    private boolean hasKind(String vm, String kind) {
        return results.values().stream().anyMatch(r -> r.vm.equals(vm) && r.kind.equals(kind) && !r.forks.isEmpty());
    }

    private void throughput(Bench.Vm vm) {
        String v = vm.label;
        md.append("## Throughput of jniWrite and jniRead, JDK ").append(v).append(" (GB/s = bytes per ns)\n\n");
        List<String> alts = new ArrayList<>();
        for (String alt : new String[] {Case.FFM, Case.JNA}) if (hasKind(v, alt)) alts.add(alt);
        md.append("| size | malloc + memcpy | write floor | jniWrite | ÷ memcpy | read floor | jniRead | ÷ memcpy |");
        for (String a : alts) md.append(' ').append(a.toUpperCase(Locale.ROOT)).append(" write | ")
                .append(a.toUpperCase(Locale.ROOT)).append(" read |");
        md.append("\n|--:|--:|--:|--:|--:|--:|--:|--:|");
        for (int i = 0; i < alts.size(); i++) md.append("--:|--:|");
        md.append('\n');
        for (int s : Cases.SIZES) {
            double memcpy = gbs(v, "memcpy:memcpy@" + s, s);
            double w = gbs(v, "bridge:jniWrite@" + s, s), r = gbs(v, "bridge:jniRead@" + s, s);
            md.append("| ").append(size(s)).append(" | ").append(num(memcpy)).append(" | ")
                    .append(num(gbs(v, "req:jniWrite@" + s, s))).append(" | ").append(num(w)).append(" | ")
                    .append(ratio(w / memcpy)).append(" | ").append(num(gbs(v, "req:jniRead@" + s, s))).append(" | ")
                    .append(num(r)).append(" | ").append(ratio(r / memcpy)).append(" |");
            for (String a : alts) {
                md.append(' ').append(num(gbs(v, a + ":jniWrite@" + s, s))).append(" | ")
                        .append(num(gbs(v, a + ":jniRead@" + s, s))).append(" |");
            }
            md.append('\n');
        }
        md.append("\nTarget: jniWrite and jniRead at 1 MiB at least 0.80× the throughput of one allocation plus one "
                + "memcpy.\n\n");
    }

    private double gbs(String vm, String id, int bytes) {
        return bytes / ns(vm, id);
    }

    private void primitives() {
        md.append("## JNI primitives alone (ns per call, the empty native call subtracted; eight per native call)\n\n");
        StringBuilder head = new StringBuilder("| primitive |"), rule = new StringBuilder("|---|");
        for (Bench.Vm vm : vms) {
            head.append(" JDK ").append(vm.label).append(" |");
            rule.append("--:|");
        }
        md.append(head).append('\n').append(rule).append('\n');
        for (String p : Cases.PRIMITIVES) {
            md.append("| `").append(p.replace("16", "` (16 bytes)").replace("128", "` (128 bytes)"));
            if (!p.endsWith("16") && !p.endsWith("128")) md.append('`');
            md.append(" |");
            for (Bench.Vm vm : vms) md.append(' ').append(num(primitive(vm.label, p))).append(" |");
            md.append('\n');
        }
        md.append("| (the empty native call itself) |");
        for (Bench.Vm vm : vms) md.append(' ').append(num(ns(vm.label, "prim:empty"))).append(" |");
        md.append("\n\n");
    }

    double primitive(String vm, String p) {
        return Math.max(0, (ns(vm, "prim:" + p) - ns(vm, "prim:empty")) / 8);
    }

    private void problems() {
        List<String> missing = new ArrayList<>(), unsteady = new ArrayList<>();
        for (Bench.Result r : results.values()) {
            if (r.missing != null) missing.add("JDK " + r.vm + " `" + r.id + "`");
            long n = r.steady.stream().filter(s -> !s).count();
            if (n > 0) unsteady.add("JDK " + r.vm + " `" + r.id + "` (" + n + " of " + r.steady.size() + ")");
        }
        if (!missing.isEmpty()) md.append("Not measured (native method not in the module): ")
                .append(String.join(", ", missing)).append(".\n\n");
        if (!unsteady.isEmpty()) md.append("Warm-up ended by its time limit before five batches agreed within 5%: ")
                .append(String.join(", ", unsteady)).append(".\n\n");
    }

    // ---- chart -----------------------------------------------------------------------------------------------------

    private void chart() throws IOException {
        StringBuilder methods = new StringBuilder("# method");
        for (Bench.Vm vm : vms) methods.append(" floor").append(vm.label).append(" bridge").append(vm.label);
        methods.append('\n');
        for (Cases.Method m : Cases.METHODS) {
            methods.append(m.caseName);
            for (Bench.Vm vm : vms) {
                methods.append(' ').append(dat(ns(vm.label, (m.passThrough() ? "lib:" : "req:") + m.caseName)))
                        .append(' ').append(dat(ns(vm.label, "bridge:" + m.caseName)));
            }
            methods.append('\n');
        }
        Files.writeString(out.resolve("chart-methods.dat"), methods, StandardCharsets.UTF_8);

        // Throughput series: label, then one column per size.
        List<String[]> series = new ArrayList<>();
        for (Bench.Vm vm : vms) {
            String v = vm.label;
            series.add(new String[] {v, "memcpy:memcpy@", "malloc+memcpy JDK " + v});
            series.add(new String[] {v, "bridge:jniWrite@", "jniWrite JDK " + v});
            series.add(new String[] {v, "bridge:jniRead@", "jniRead JDK " + v});
            for (String alt : new String[] {Case.FFM, Case.JNA}) {
                if (!hasKind(v, alt)) continue;
                String a = alt.toUpperCase(Locale.ROOT);
                series.add(new String[] {v, alt + ":jniWrite@", a + " write JDK " + v});
                series.add(new String[] {v, alt + ":jniRead@", a + " read JDK " + v});
            }
        }
        StringBuilder tput = new StringBuilder("# bytes");
        for (int i = 0; i < series.size(); i++) tput.append(" s").append(i);
        tput.append('\n');
        for (int s : Cases.SIZES) {
            tput.append(s);
            for (String[] se : series) tput.append(' ').append(dat(gbs(se[0], se[1] + s, s)));
            tput.append('\n');
        }
        Files.writeString(out.resolve("chart-throughput.dat"), tput, StandardCharsets.UTF_8);

        StringBuilder gp = new StringBuilder();
        gp.append("set terminal pngcairo size 1100,1000 font 'sans,9'\n");
        gp.append("set output '").append(out.resolve("bench.png")).append("'\n");
        gp.append("set datafile missing '?'\nset multiplot layout 2,1\n");
        gp.append("set title 'ns per call: each bridge method beside its floor (log scale)'\n");
        gp.append("set style data histograms\nset style histogram clustered gap 1\nset style fill solid 0.8 border -1\n");
        gp.append("set logscale y\nset yrange [1:*]\nset ylabel 'ns per call'\nset grid ytics\n");
        gp.append("set xtics rotate by -40 left nomirror\nset key top left\n");
        gp.append("set xrange [-0.6:").append(Cases.METHODS.size() - 0.4).append("]\n");
        gp.append("plot '").append(out.resolve("chart-methods.dat")).append("'");
        int col = 2;
        for (Bench.Vm vm : vms) {
            gp.append(col == 2 ? " " : ", '' ").append("using ").append(col).append(":xtic(1) title 'floor JDK ")
                    .append(vm.label).append("', '' using ").append(col + 1).append(" title 'bridge JDK ")
                    .append(vm.label).append("'");
            col += 2;
        }
        gp.append("\nunset style\nset style data linespoints\nunset xtics\nset xtics nomirror\n");
        gp.append("set title 'throughput of jniWrite and jniRead against one allocation plus one memcpy'\n");
        gp.append("set autoscale x\nset logscale x 2\nset logscale y\nset yrange [*:*]\nset xlabel 'bytes per call'\n");
        gp.append("set ylabel 'GB/s'\nset key outside right\n");
        gp.append("set xtics ('64 B' 64, '1 KiB' 1024, '64 KiB' 65536, '1 MiB' 1048576)\n");
        gp.append("plot '").append(out.resolve("chart-throughput.dat")).append("'");
        for (int i = 0; i < series.size(); i++) {
            gp.append(i == 0 ? " " : ", '' ").append("using 1:").append(i + 2).append(" title '").append(series.get(i)[2])
                    .append("' lw 2");
        }
        gp.append("\nunset multiplot\n");
        Path script = out.resolve("chart.gp");
        Files.writeString(script, gp, StandardCharsets.UTF_8);
        if (gnuplot == null) return;
        try {
            Process p = new ProcessBuilder(gnuplot, script.toString()).inheritIO().start();
            if (p.waitFor() != 0) System.err.println("gnuplot failed; the chart script is " + script);
        } catch (IOException | InterruptedException e) {
            System.err.println("gnuplot could not run: " + e.getMessage());
        }
    }

    // ---- formatting ------------------------------------------------------------------------------------------------

    private static String fmt(String f, double v) {
        return String.format(Locale.ROOT, f, v);
    }

    private static String dat(double v) {
        return Double.isNaN(v) || Double.isInfinite(v) ? "?" : fmt("%.4f", v);
    }

    private static String num(double v) {
        if (Double.isNaN(v) || Double.isInfinite(v)) return "—";
        return v >= 100 ? fmt("%.0f", v) : v >= 10 ? fmt("%.1f", v) : fmt("%.2f", v);
    }

    private String withRange(String vm, String id) {
        Stats s = stats(vm, id);
        if (s == null) return "—";
        return num(s.median) + " (" + num(s.min) + "–" + num(s.max) + ")";
    }

    private static String ratio(double r) {
        return Double.isNaN(r) || Double.isInfinite(r) ? "—" : fmt("%.2f", r) + "×";
    }

    private static String size(int s) {
        return s >= 1 << 20 ? (s >> 20) + " MiB" : s >= 1024 ? (s >> 10) + " KiB" : s + " B";
    }
}
