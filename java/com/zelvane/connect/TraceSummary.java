package com.zelvane.connect;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeMap;

/**
 * What {@code java -jar zvjniconnect-<version>.jar --trace-summary <file>} prints of a trace that
 * {@value TraceLoading#TRACE} made: per operation the calls, their results and the time spent inside the library
 * (median, 99th percentile, worst); the sessions opened and never closed; and the longest gaps between an event
 * and the read that took its data.
 */
final class TraceSummary {
    /** How many of the longest gaps are listed. */
    static final int GAPS = 5;

    private static final class Operation {
        int calls;
        final Map<Long, Integer> results = new TreeMap<>();
        final List<Long> nanos = new ArrayList<>();
    }

    private static final class Gap {
        final long micros;
        final String what;

        Gap(long micros, String what) {
            this.micros = micros;
            this.what = what;
        }
    }

    private final Map<String, Operation> operations = new TreeMap<>();
    private final Map<String, String> openSessions = new LinkedHashMap<>();
    private final Map<String, Instant> pendingEvents = new LinkedHashMap<>();
    private final List<Gap> gaps = new ArrayList<>();
    private String header = "";
    private long records, logLines, dropped, unreadable;

    private TraceSummary() {
    }

    /** Prints the summary of {@code file}; false when it cannot be read. */
    static boolean print(Path file, PrintStream out) {
        TraceSummary s = new TraceSummary();
        try (BufferedReader in = Files.newBufferedReader(file, StandardCharsets.UTF_8)) {
            for (String line; (line = in.readLine()) != null; ) {
                if (line.trim().isEmpty()) continue;
                Object r;
                try {
                    r = Json.parse(line);
                } catch (IllegalArgumentException e) {
                    s.unreadable++;
                    continue;
                }
                if (r instanceof Map) s.add(Json.map(r));
                else s.unreadable++;
            }
        } catch (IOException e) {
            out.println("cannot read the trace " + file + ": " + e);
            return false;
        }
        s.report(file, out);
        return true;
    }

    private void add(Map<String, Object> r) {
        if (r.containsKey("trace")) {
            header = " (pid " + Json.integer(r.get("pid")) + ", library " + r.get("library") + ")";
            return;
        }
        if (r.containsKey("dropped")) {
            dropped += Json.integer(r.get("dropped"));
            return;
        }
        if (r.containsKey("log")) {
            logLines++;
            return;
        }
        Object op = r.get("op");
        if (!(op instanceof String)) {
            unreadable++;
            return;
        }
        records++;
        Operation o = operations.computeIfAbsent((String) op, k -> new Operation());
        long result = Json.integer(r.get("result"));
        o.calls++;
        o.results.merge(result, 1, Integer::sum);
        o.nanos.add(Json.integer(r.get("ns")));
        Map<String, Object> args = Json.map(r.get("args"));
        Map<String, Object> outs = Json.map(r.get("out"));
        String instance = String.valueOf(Json.integer(args.get("instance")));
        if (op.equals("zvcOpen") && result == 0 && outs.containsKey("session")) {
            openSessions.put(instance + "/" + Json.integer(outs.get("session")),
                    "instance " + instance + " session " + Json.integer(outs.get("session")) + " to "
                            + args.get("peer") + ", opened " + r.get("t"));
        } else if (op.equals("zvcClose") && result == 0) {
            openSessions.remove(instance + "/" + Json.integer(args.get("session")));
        } else if (op.equals("zvcEvent") && result == 0 && outs.containsKey("session")) {
            // From the event's return (its call's start and its time inside); a later event of the same session
            // and priority stands for both: the read takes the latest.
            pendingEvents.put(instance + "/" + Json.integer(outs.get("session")) + "/" + Json.integer(outs.get("prio")),
                    Instant.parse(String.valueOf(r.get("t"))).plusNanos(Json.integer(r.get("ns")))
                            .truncatedTo(ChronoUnit.MICROS));
        } else if (op.equals("zvcRead") && result > 0) {
            String key = instance + "/" + Json.integer(args.get("session")) + "/" + Json.integer(args.get("prio"));
            Instant event = pendingEvents.remove(key);
            if (event != null) {
                Instant read = Instant.parse(String.valueOf(r.get("t")));
                long micros = (read.getEpochSecond() - event.getEpochSecond()) * 1_000_000L
                        + (read.getNano() - event.getNano()) / 1000;
                gaps.add(new Gap(micros, "instance " + instance + " session " + Json.integer(args.get("session"))
                        + " priority " + Json.integer(args.get("prio")) + ": event at " + event + ", read at "
                        + read));
            }
        }
    }

    private void report(Path file, PrintStream out) {
        out.println("trace " + file + header + ": " + count(records, "call") + ", " + count(logLines, "log line") + ", "
                + count(dropped, "record") + " dropped"
                + (unreadable > 0 ? ", " + count(unreadable, "line") + " not understood" : ""));
        out.println(String.format(Locale.ROOT, "%-20s %7s  %12s %12s %12s  %s", "operation", "calls", "median us",
                "p99 us", "worst us", "results (code x calls)"));
        for (Map.Entry<String, Operation> e : operations.entrySet()) {
            Operation o = e.getValue();
            Collections.sort(o.nanos);
            StringBuilder results = new StringBuilder();
            for (Map.Entry<Long, Integer> r : o.results.entrySet()) {
                if (results.length() > 0) results.append(", ");
                results.append(r.getKey()).append(" x").append(r.getValue());
            }
            out.println(String.format(Locale.ROOT, "%-20s %7d  %12.1f %12.1f %12.1f  %s", e.getKey(), o.calls,
                    rank(o.nanos, 50) / 1000.0, rank(o.nanos, 99) / 1000.0, o.nanos.get(o.nanos.size() - 1) / 1000.0,
                    results));
        }
        out.println("sessions opened and never closed: " + (openSessions.isEmpty() ? "none" : openSessions.size()));
        for (String s : openSessions.values()) out.println("  " + s);
        gaps.sort((a, b) -> Long.compare(b.micros, a.micros));
        out.println("longest gaps between an event and the read that took it:" + (gaps.isEmpty() ? " none" : ""));
        for (Gap g : gaps.subList(0, Math.min(GAPS, gaps.size()))) {
            out.println(String.format(Locale.ROOT, "  %12.3f ms  %s", g.micros / 1000.0, g.what));
        }
    }

    private static String count(long n, String what) {
        return n + " " + what + (n == 1 ? "" : "s");
    }

    /** The nearest-rank percentile of sorted values. */
    static long rank(List<Long> sorted, int percent) {
        int i = (int) Math.ceil(percent / 100.0 * sorted.size()) - 1;
        return sorted.get(Math.max(0, Math.min(sorted.size() - 1, i)));
    }

    /** Just enough JSON for the trace's own lines: objects, arrays, texts, integers, booleans and null. */
    static final class Json {
        private final String s;
        private int at;

        private Json(String s) {
            this.s = s;
        }

        static Object parse(String line) {
            Json j = new Json(line);
            Object v = j.value();
            j.space();
            if (j.at != line.length()) throw new IllegalArgumentException("text after the value at " + j.at);
            return v;
        }

        @SuppressWarnings("unchecked")
        static Map<String, Object> map(Object o) {
            return o instanceof Map ? (Map<String, Object>) o : Collections.<String, Object>emptyMap();
        }

        static long integer(Object o) {
            return o instanceof Long ? (Long) o : 0;
        }

        private void space() {
            while (at < s.length() && Character.isWhitespace(s.charAt(at))) at++;
        }

        private char next() {
            if (at >= s.length()) throw new IllegalArgumentException("the line ends inside a value");
            return s.charAt(at++);
        }

        private void expect(String word) {
            if (!s.startsWith(word, at)) throw new IllegalArgumentException("not JSON at " + at);
            at += word.length();
        }

        private Object value() {
            space();
            char c = next();
            switch (c) {
            case '{': {
                Map<String, Object> m = new LinkedHashMap<>();
                space();
                if (s.startsWith("}", at)) {
                    at++;
                    return m;
                }
                for (;;) {
                    space();
                    if (next() != '"') throw new IllegalArgumentException("a key must be a text, at " + at);
                    String k = text();
                    space();
                    if (next() != ':') throw new IllegalArgumentException("':' expected at " + at);
                    m.put(k, value());
                    space();
                    char e = next();
                    if (e == '}') return m;
                    if (e != ',') throw new IllegalArgumentException("',' or '}' expected at " + at);
                }
            }
            case '[': {
                List<Object> l = new ArrayList<>();
                space();
                if (s.startsWith("]", at)) {
                    at++;
                    return l;
                }
                for (;;) {
                    l.add(value());
                    space();
                    char e = next();
                    if (e == ']') return l;
                    if (e != ',') throw new IllegalArgumentException("',' or ']' expected at " + at);
                }
            }
            case '"':
                return text();
            case 't':
                at--;
                expect("true");
                return Boolean.TRUE;
            case 'f':
                at--;
                expect("false");
                return Boolean.FALSE;
            case 'n':
                at--;
                expect("null");
                return null;
            default:
                at--;
                int start = at;
                if (at < s.length() && s.charAt(at) == '-') at++;
                while (at < s.length() && Character.isDigit(s.charAt(at))) at++;
                if (start == at || (s.charAt(start) == '-' && at == start + 1)) {
                    throw new IllegalArgumentException("not JSON at " + at);
                }
                return Long.parseLong(s.substring(start, at));
            }
        }

        private String text() {
            StringBuilder b = new StringBuilder();
            for (;;) {
                char c = next();
                if (c == '"') return b.toString();
                if (c != '\\') {
                    b.append(c);
                    continue;
                }
                char e = next();
                switch (e) {
                case 'u':
                    if (at + 4 > s.length()) throw new IllegalArgumentException("a short escape at " + at);
                    b.append((char) Integer.parseInt(s.substring(at, at + 4), 16));
                    at += 4;
                    break;
                case 'n':
                    b.append('\n');
                    break;
                case 't':
                    b.append('\t');
                    break;
                case 'r':
                    b.append('\r');
                    break;
                case 'b':
                    b.append('\b');
                    break;
                case 'f':
                    b.append('\f');
                    break;
                default:
                    b.append(e);
                }
            }
        }
    }
}
