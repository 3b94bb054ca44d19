package com.zelvane.connect;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.UnaryOperator;

/**
 * The trace of every call into the connection library, when {@value #TRACE} (or the environment's
 * {@value #TRACE_ENV}) names a file: the tracing library the jar carries for this platform is extracted into the
 * checked cache folder, beside a configuration that names the real library's checked path and the trace file, for
 * {@link NativeLoader} to load before the connection library. It carries the name the module asks for (the SONAME on
 * Linux, the DLL's name on Windows), so the module, loaded after both, binds to it, and it forwards each call to the
 * real library. Unset, nothing of this runs and the same files load as without it.
 */
final class TraceLoading {
    /** A file: the trace to make; the property wins over the environment's {@value #TRACE_ENV}. */
    static final String TRACE = "zv.connect.trace";
    static final String TRACE_ENV = "ZV_CONNECT_TRACE";
    /** true: the bytes of every buffer go into the trace too, not only their length and hash. */
    static final String DATA = "zv.connect.trace.data";
    static final String DATA_ENV = "ZV_CONNECT_TRACE_DATA";
    /** In the file's name, the process's id: one trace per VM where a launcher starts many with one setting. */
    static final String PID = "%p";
    /** The configuration file the tracing library reads beside itself. */
    static final String CONFIG = "trace.conf";

    private final Path file;
    private final String setting;
    private final boolean data;
    private boolean loaded;

    private TraceLoading(Path file, String setting, boolean data) {
        this.file = file;
        this.setting = setting;
        this.data = data;
    }

    /**
     * The trace asked for, or null when neither the property nor the environment names a file; {@code absolute}
     * makes a path absolute by the platform's rules.
     */
    static TraceLoading requested(UnaryOperator<String> absolute) {
        String setting = TRACE;
        String value = System.getProperty(TRACE);
        if (blank(value)) {
            setting = TRACE_ENV;
            value = System.getenv(TRACE_ENV);
        }
        if (blank(value)) return null;
        String data = System.getProperty(DATA);
        if (blank(data)) data = System.getenv(DATA_ENV);
        Path file = Paths.get(absolute.apply(value.replace(PID, processId())));
        return new TraceLoading(file, setting, Boolean.parseBoolean(data));
    }

    /** This process's id: from the VM where it tells (Java 9 and later), else from Linux's /proc/self. */
    static String processId() {
        try {
            Class<?> handle = Class.forName("java.lang.ProcessHandle");
            return String.valueOf(handle.getMethod("pid").invoke(handle.getMethod("current").invoke(null)));
        } catch (ReflectiveOperationException | RuntimeException e) {
            try {
                return Paths.get("/proc/self").toRealPath().getFileName().toString();
            } catch (IOException | RuntimeException e2) {
                return PID;
            }
        }
    }

    /** Whether the process has {@code library} mapped, as Linux's list of its mappings tells; false elsewhere. */
    private static boolean mapped(Platform platform, Path library) {
        Path maps = Paths.get("/proc/self/maps");
        if (platform.windows || !Files.isReadable(maps)) return false;
        try {
            String name = library.toString();
            for (String line : Files.readAllLines(maps, StandardCharsets.UTF_8)) {
                if (line.endsWith(" " + name)) return true;
            }
        } catch (IOException | RuntimeException e) {
            // unknown: the checks below decide
        }
        return false;
    }

    private static boolean blank(String v) {
        return v == null || v.trim().isEmpty();
    }

    /**
     * The tracing library, extracted into the checked folder {@code root} and configured to forward to the library at
     * {@code libraryPath}, for the caller to load before that library, so that the module's name for it is the
     * tracer's; null when there is nothing to load: this trace runs already, loaded by an earlier candidate or by
     * another class loader of this VM.
     */
    Path extract(CacheExtraction cache, Path root, JarIndex index, Platform platform, String libraryPath,
            DebugReport report) throws IOException, TrustedFolder.Unusable {
        if (loaded) return null;
        String platformName = platform != null ? platform.name
                : LoaderMessages.unknownPlatform(System.getProperty("os.name"), System.getProperty("os.arch"));
        if (platform == null || index == null || !index.tracers.containsKey(platform.name)) {
            throw LoaderMessages.noTracer(platformName, setting);
        }
        for (String path : new String[] {file.toString(), libraryPath}) {
            if (path.indexOf('\n') >= 0 || path.indexOf('\r') >= 0) throw LoaderMessages.traceLineBreak(path);
        }
        String config = "library=" + libraryPath + "\nfile=" + file + "\ndata=" + data + "\n";
        Map<String, byte[]> files = new LinkedHashMap<>();
        String tracerName = platform.windows ? platform.libraryFile() : index.tracers.get(platform.name)[0];
        files.put(tracerName, index.tracerBytes(platform));
        files.put(CONFIG, config.getBytes(StandardCharsets.UTF_8));
        Path tracer = cache.extractFolder(root, "trace-", files).resolve(tracerName);
        // Another class loader of this VM loaded this very tracing library, and it writes this very file already.
        if (mapped(platform, tracer)) {
            loaded = true;
            report.note(LoaderMessages.tracingNote(file, tracer));
            return null;
        }
        if (Files.exists(file, LinkOption.NOFOLLOW_LINKS)) throw LoaderMessages.traceFileExists(file, setting);
        Path folder = file.getParent();
        if (folder == null || !Files.isDirectory(folder)) throw LoaderMessages.traceFolderMissing(file, setting);
        // The tracing library offers every operation, so the module's own binding no longer tells of one the real
        // library lacks: the library's symbols do, before anything is loaded (Windows' ordinals are read at the
        // first call, where a missing one answers as the module's own failure).
        if (!platform.windows) {
            List<String> lacking = Refusals.lacking(Refusals.defined(tracer), libraryPath);
            if (!lacking.isEmpty()) {
                throw LoaderMessages.libraryLacksOperations(libraryPath, lacking, Paths.get(platform.moduleFile()),
                        LoaderMessages.CHECKED_FOR_TRACE);
            }
        }
        return tracer;
    }

    /**
     * The tracing library at {@code tracer} is loaded: by this load ({@code here}), when it must have made the trace
     * file, or by another class loader of this VM, whose trace is this VM's trace.
     */
    void loaded(Path tracer, boolean here, DebugReport report) {
        if (here && !Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) {
            throw LoaderMessages.traceNotMade(tracer, file);
        }
        loaded = true;
        if (here) report.note(LoaderMessages.tracingNote(file, tracer));
    }
}
