package com.zelvane.connect;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;
import java.util.function.Consumer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * Finds and loads the native module for {@link zvJniConnect}, once, through {@link NativeModule}; and every message
 * the loader gives, here in one place.
 *
 * <p>Order: the file named by {@value #JNI_PATH} (no fallback); the module in an absolute folder of
 * {@code java.library.path}; the module this jar carries for the running platform, extracted into a per-user cache
 * folder that nobody else can change ({@link TrustedCache}). Each is loaded by the absolute path that was checked.
 * The connection library is loaded before the module, by its path, so that the module binds to it and the system
 * never searches: the file named by {@value #LIBRARY}, the loopback library out of the class path when that is
 * {@value #LOOPBACK}, else (on Linux) the file the loader finds where the system's linker would look
 * ({@link LibrarySearch}). Empty and relative entries of the search paths are skipped, never the working folder.
 *
 * <p>Every failure is one {@link UnsatisfiedLinkError} that says which step failed and names every place looked;
 * {@value LoadReport#DEBUG} prints each candidate as it is tried ({@link LoadReport}).
 */
final class NativeLoader {
    /** A file: the module to load, with no other place tried. */
    static final String JNI_PATH = "zv.connect.jni.path";
    /** A folder: where bundled modules are extracted to. */
    static final String CACHE = "zv.connect.cache";
    /** A file: the connection library to load before the module; {@value #LOOPBACK}: the loopback library. */
    static final String LIBRARY = "zv.connect.library";

    private static final String PREFIX = "zvJniConnect: ";
    /** The name every native method of the module starts with; a file without it is not the module. */
    private static final byte[] METHOD_PREFIX =
            "Java_com_zelvane_connect_zvJniConnect_".getBytes(StandardCharsets.US_ASCII);
    private static final String OTHER_CLASS_LOADER = "already loaded in another classloader";
    /** The name every operation of the connection library starts with. */
    private static final String OPERATION_PREFIX = "zvc";
    /** The value of {@value #LIBRARY} that takes the loopback library out of the class path. */
    static final String LOOPBACK = "loopback";
    /** Where the loopback jar keeps its library, one folder per platform. */
    static final String LOOPBACK_FOLDER = "com/zelvane/connect/loopback/native/";

    /**
     * Runs between the last check of a cached module and its load, with the path about to be loaded; for the test
     * that changes the file system right there, where a loader that went back through a changeable path would be
     * fooled.
     */
    static volatile Consumer<Path> beforeLoad = p -> { };

    private NativeLoader() {
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Resolution order
    // ---------------------------------------------------------------------------------------------------------------

    static void load() {
        LoadReport report = LoadReport.start();
        try {
            resolve(report);
        } catch (RuntimeException e) {
            // A property naming no valid path, a refused file operation: the VM still gets the one kind of error.
            UnsatisfiedLinkError u = fail("the native module cannot be loaded: <error>", e);
            u.initCause(e);
            report.failed(u.getMessage());
            throw u;
        } catch (UnsatisfiedLinkError e) {
            report.failed(e.getMessage());
            throw e;
        }
    }

    private static void resolve(LoadReport report) {
        Platform platform = Platform.current();
        report.note("platform " + (platform != null ? platform.name : System.getProperty("os.name") + " "
                + System.getProperty("os.arch") + " (not a known platform)"));
        String userDir = System.getProperty("user.dir", "");
        String library = property(LIBRARY);
        boolean loopback = LOOPBACK.equals(library);
        if (loopback) loopbackResource(platform);

        // Where the module is, before anything is loaded: the library is searched for beside it too.
        Path module;
        String explicit = property(JNI_PATH);
        List<String> looked = new ArrayList<>();
        String mapped = System.mapLibraryName(Platform.MODULE);
        if (explicit != null) {
            module = Paths.get(absolute(platform, explicit, userDir));
            if (Files.isDirectory(module)) {
                throw fail("the native module <file> is a folder, not a library file (zv.connect.jni.path)", module);
            }
            if (!Files.isRegularFile(module)) {
                throw fail("the native module <file> was not found (zv.connect.jni.path)", module);
            }
            refuseNotTheModule(platform, module, "named by " + JNI_PATH);
            report.candidate(module + " (" + JNI_PATH + ")", "taken");
        } else {
            module = onLibraryPath(platform, mapped, looked, report);
        }

        // Without a module to load, the library is not looked for: that error comes first.
        JarIndex index = module == null || loopback ? JarIndex.read() : null;
        if (module == null && index == null) {
            looked.add("this jar, which carries no native modules");
            throw fail("the native module <name> was not found: looked in <places>", mapped, String.join(", ", looked));
        }
        if (module == null && (platform == null || !index.modules.containsKey(platform.name))) {
            String name = platform != null ? platform.name
                    : System.getProperty("os.name") + " " + System.getProperty("os.arch") + " (not a known platform)";
            throw fail("this jar has no native module for <platform>; it has <modules>; looked in <places>", name,
                    index.modules.isEmpty() ? "none" : String.join(", ", index.modules.keySet()),
                    String.join(", ", looked));
        }

        Path libraryFile = null;
        if (library != null && !loopback) {
            libraryFile = Paths.get(absolute(platform, library, userDir));
            if (Files.isDirectory(libraryFile)) {
                throw fail("the connection library <file> is a folder, not a library file (zv.connect.library)",
                        libraryFile);
            }
            if (!Files.isRegularFile(libraryFile)) {
                throw fail("the connection library <file> was not found (zv.connect.library)", libraryFile);
            }
            report.candidate(libraryFile + " (" + LIBRARY + ")", "taken");
        } else if (library == null && platform != null) {
            libraryFile = findLibrary(platform, module, report);
        }
        if (libraryFile != null) loadLibrary(platform, libraryFile, report);
        String libraryPath = libraryFile != null ? libraryFile.toString() : null;

        if (module != null && !loopback) {
            loadModule(platform, module, libraryPath, null, report);
            return;
        }
        loadFromCache(platform, index, module, libraryPath, report);
    }

    /**
     * The module in a folder of {@code java.library.path}, by the absolute path that was checked, or null; entries
     * that are empty or relative are skipped, as the VM would take them for the working folder.
     */
    private static Path onLibraryPath(Platform platform, String mapped, List<String> looked, LoadReport report) {
        Set<String> dirs = new LinkedHashSet<>();
        List<String> skipped = new ArrayList<>();
        for (String d : System.getProperty("java.library.path", "").split(File.pathSeparator, -1)) {
            boolean absolute = platform != null && platform.windows ? Platform.windowsFullyQualified(d)
                    : d.startsWith("/");
            if (!absolute) {
                skipped.add("'" + d + "'");
                report.candidate("java.library.path entry '" + d + "'", "skipped: not an absolute folder (the "
                        + "working folder is never searched)");
            } else {
                dirs.add(d);
            }
        }
        for (String dir : dirs) {
            Path candidate = Paths.get(dir, mapped);
            if (Files.isRegularFile(candidate)) {
                refuseNotTheModule(platform, candidate, "found on java.library.path");
                report.candidate(candidate + " (java.library.path)", "taken");
                return candidate;
            }
            report.candidate(candidate + " (java.library.path)", "not there");
        }
        String entries = dirs.isEmpty() ? "empty" : String.join(File.pathSeparator, dirs);
        if (!skipped.isEmpty()) entries += "; skipped, not absolute: " + String.join(" ", skipped);
        looked.add("java.library.path (" + entries + ")");
        return null;
    }

    /**
     * The connection library the module needs, found where the system's linker would look but in the loader's own
     * hands, so that the system never searches (and never takes the working folder for an empty entry). Windows
     * takes the DLL loaded first for the module's import of that name; Linux takes it by its SONAME.
     */
    private static Path findLibrary(Platform platform, Path module, LoadReport report) {
        Path ldCache = Paths.get("/etc/ld.so.cache");
        LibrarySearch search = platform.windows
                ? new LibrarySearch(platform.libraryFile(), System.getProperty("java.home"), System.getenv("SystemRoot"),
                        System.getenv("PATH"))
                : new LibrarySearch(platform, platform.libraryFile(), System.getenv("LD_LIBRARY_PATH"), module, ldCache);
        for (String s : search.skipped) report.candidate(s, "skipped");
        for (LibrarySearch.Place p : search.places) {
            String place = p.file + " (" + p.from + ")";
            if (!Files.isRegularFile(p.file)) {
                report.candidate(place, "not there");
                continue;
            }
            String builtFor = builtFor(platform, p.file);
            if (!platform.arch.equals(builtFor)) {
                // The linker passes over a library of another architecture too.
                report.candidate(place, "passed over: built for " + builtFor);
                continue;
            }
            report.candidate(place, "taken");
            return p.file;
        }
        throw fail("the connection library <needed> was not found: looked in <places>; install it where the system "
                + "finds libraries, or name it with zv.connect.library (or, for tests, zv.connect.library=loopback "
                + "with the loopback jar on the class path)", platform.libraryFile(), search.looked(ldCache));
    }

    /** What {@code file}'s header says it was built for, or what else it is. */
    private static String builtFor(Platform platform, Path file) {
        try {
            String b = platform.builtFor(Platform.head(file, 4096));
            return b != null ? b : "no library of this platform";
        } catch (IOException e) {
            return "an unreadable file";
        }
    }

    /**
     * The module this jar carries (unless {@code module} is given), and the loopback library when
     * {@value #LIBRARY} asks for it, loaded from the first candidate folder that passes the checks; all refused is
     * the error.
     */
    private static void loadFromCache(Platform platform, JarIndex index, Path module, String library,
            LoadReport report) {
        TrustedCache cache = new TrustedCache(platform);
        List<TrustedCache.Candidate> candidates = new ArrayList<>(cache.candidates());
        List<String> refused = new ArrayList<>();
        String[] libraryPath = {library};
        for (int i = 0; i < candidates.size(); i++) {
            TrustedCache.Candidate c = candidates.get(i);
            Path root = null;
            try {
                root = cache.open(c);
                try {
                    if (LOOPBACK.equals(property(LIBRARY)) && libraryPath[0] == null) {
                        Path lib = cache.extractLoopback(root, loopbackResource(platform));
                        loadLibrary(platform, lib, report);
                        libraryPath[0] = lib.toString();
                    }
                    if (module != null) {
                        loadModule(platform, module, libraryPath[0], null, report);
                    } else {
                        Path r = root;
                        String linked = needsLink(platform, libraryPath[0]) ? libraryPath[0] : null;
                        cache.loadBundled(root, index, linked,
                                m -> loadModule(platform, m, libraryPath[0], r, report));
                    }
                } catch (IOException e) {
                    throw new TrustedCache.Unusable(why("it cannot be written: <error>", e), false);
                }
                report.candidate(c.toString(), "taken");
                // The loaded files stay mapped; the folder of this VM alone has done its part.
                if (c.kind == TrustedCache.Kind.PRIVATE && !platform.windows) TrustedCache.removeTree(root);
                return;
            } catch (TrustedCache.Unusable u) {
                if (root != null && c.kind == TrustedCache.Kind.PRIVATE) TrustedCache.removeTree(root);
                report.candidate(c.toString(), "refused: " + u.getMessage());
                if (c.kind == TrustedCache.Kind.NAMED) {
                    throw fail("the cache folder <folder> named by zv.connect.cache cannot be used: <why>; name a "
                            + "folder that only you may write, on a file system that allows running code", c.path,
                            u.getMessage());
                }
                refused.add(c + ": " + u.getMessage());
                if (u.taken) candidates.add(i + 1, cache.privateCandidate(c));
            }
        }
        throw fail("no cache folder can hold the module this jar carries: <candidates>; set zv.connect.cache to a "
                + "folder only you may write", refused.isEmpty() ? "none was given" : String.join("; ", refused));
    }

    /**
     * Whether the module needs a link of the name it asks for beside it to bind to the library at
     * {@code libraryPath}: on Linux, unless the loaded library carries that name as its SONAME, which the linker
     * matches against what is loaded already.
     */
    private static boolean needsLink(Platform platform, String libraryPath) {
        if (libraryPath == null || platform.windows) return false;
        ElfFile elf = ElfFile.read(Paths.get(libraryPath));
        return elf == null || !platform.libraryFile().equals(elf.soname);
    }

    /** Where the loopback jar keeps its library for {@code platform}; a platform the loader does not know has none. */
    static String loopbackResource(Platform platform) {
        if (platform == null) throw fail("the loopback library is carried only for the platforms the loader knows");
        return LOOPBACK_FOLDER + platform.name + "/" + platform.libraryFile();
    }

    /** A property's value, or null when it is unset or blank. */
    private static String property(String name) {
        String v = System.getProperty(name);
        return v == null || v.trim().isEmpty() ? null : v;
    }

    /** {@code path} made absolute by the platform's rules; a path those rules cannot place is left to the VM. */
    static String absolute(Platform platform, String path, String userDir) {
        if (platform == null) return Paths.get(path).toAbsolutePath().toString();
        String a = platform.absolute(path, userDir);
        return a != null ? a : new File(path).getAbsolutePath();
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Loading one file
    // ---------------------------------------------------------------------------------------------------------------

    /** Loads the connection library, unless another class loader of this VM has loaded it into the process already. */
    private static void loadLibrary(Platform platform, Path file, LoadReport report) {
        refuseOtherFormat(platform, file, "connection library");
        try {
            System.load(file.toString());
        } catch (UnsatisfiedLinkError e) {
            // The process has it mapped: the module binds to it whichever class loader loaded it.
            if (!String.valueOf(e.getMessage()).contains(OTHER_CLASS_LOADER)) {
                throw explain(platform, file, false, null, null, e);
            }
        }
        report.loadedLibrary(file);
    }

    /**
     * Loads the module by the path that was checked; false (nothing loaded) when another class loader of this VM
     * holds this very file.
     */
    private static boolean loadModule(Platform platform, Path file, String libraryPath, Path cacheFolder,
            LoadReport report) {
        refuseOtherFormat(platform, file, "native module");
        refuseNotTheLibrary(platform, file, libraryPath);
        if (cacheFolder != null) beforeLoad.accept(file);
        try {
            System.load(file.toString());
        } catch (UnsatisfiedLinkError e) {
            if (cacheFolder != null && String.valueOf(e.getMessage()).contains(OTHER_CLASS_LOADER)) {
                report.candidate(file.toString(), "held by another class loader of this VM");
                return false;
            }
            throw explain(platform, file, true, libraryPath, cacheFolder, e);
        }
        // On a platform the loader does not know it cannot tell which name the module asks for: nothing to check.
        if (libraryPath != null && platform != null) refuseOtherLibraryBound(platform, file, libraryPath);
        report.loadedModule(file);
        return true;
    }

    /**
     * Refuses a file that is no library of this platform's format, or one built for another architecture, before
     * the system is asked to load it: the system's own words contradict themselves for the one, and the VM prints
     * a warning of its own for the other.
     */
    private static void refuseOtherFormat(Platform platform, Path file, String role) {
        if (platform == null) return;
        byte[] header;
        try {
            header = Platform.head(file, 4096);
        } catch (IOException e) {
            return;
        }
        String builtFor = platform.builtFor(header);
        if (builtFor == null) {
            Platform other = new Platform(platform.windows ? "linux" : "windows", platform.arch);
            if (other.builtFor(header) != null) {
                throw fail("the <role> <file> is a <system> library (<format>), not one for <this>, so it is not "
                        + "loaded", role, file, other.windows ? "Windows" : "Linux", other.windows ? "PE" : "ELF",
                        platform.windows ? "Windows" : "Linux");
            }
            throw fail("the <role> <file> is not a library at all: it has no <format> header, so it is not loaded",
                    role, file, platform.windows ? "PE" : "ELF");
        }
        if (!builtFor.equals(platform.arch)) {
            throw fail("the <role> <file> is built for <arch>; this VM runs on <platform>, so it is not loaded", role,
                    file, builtFor, platform.arch);
        }
    }

    /**
     * Refuses to load the module against a connection library that lacks most of the operations the module uses:
     * that file is some other library under the name, not another version of this one.
     */
    private static void refuseNotTheLibrary(Platform platform, Path module, String libraryPath) {
        if (platform == null || platform.windows || libraryPath == null) return;
        List<String> operations = operations(module);
        List<String> lacking = lacking(operations, libraryPath);
        if (lacking.size() * 2 <= operations.size()) return;
        throw fail("the connection library <library> is not zvDllConnect: it lacks <count> of the <total> operations "
                + "<module> uses, so the module is not loaded", libraryPath, lacking.size(), operations.size(),
                module.getFileName());
    }

    /** Refuses a library file that has none of the module's native methods, before it is loaded as the module. */
    private static void refuseNotTheModule(Platform platform, Path file, String how) {
        byte[] bytes;
        try {
            bytes = Files.readAllBytes(file);
        } catch (IOException e) {
            return;
        }
        refuseOtherFormat(platform, file, "native module");
        outer:
        for (int i = 0; i + METHOD_PREFIX.length <= bytes.length; i++) {
            for (int j = 0; j < METHOD_PREFIX.length; j++) {
                if (bytes[i + j] != METHOD_PREFIX[j]) continue outer;
            }
            return;
        }
        throw fail("the file <file> <how> is not the module zvJniConnect: it has none of the module's native methods",
                file, how);
    }

    /**
     * Fails when the module, loaded after the connection library the user named, bound to another file of the name
     * it asks for: a library without that SONAME loses to one the system's search finds first, and the user would
     * otherwise talk to a library they did not choose.
     */
    private static void refuseOtherLibraryBound(Platform platform, Path module, String libraryPath) {
        String other = otherLibraryMapped(platform, libraryPath, Paths.get("/proc/self/maps"));
        if (other == null) return;
        throw fail("the native module <module> bound to the connection library <other>, not to <library> named by "
                + "zv.connect.library: a loaded library is taken for the module's <needed> only when that is its "
                + "SONAME (or, for the module extracted from the jar, through the link the loader makes beside it), "
                + "and the system's search (LD_LIBRARY_PATH, then the module's own folder) found <other> first; give "
                + "the library that SONAME, or remove <other> from the search", module, other, libraryPath,
                platform.libraryFile(), other, other);
    }

    /**
     * A file mapped into this process, as {@code maps} lists them, that has the name the module asks for and is not
     * the named library; null when there is none or the list cannot be read (Windows has none).
     */
    static String otherLibraryMapped(Platform platform, String libraryPath, Path maps) {
        if (platform.windows || !Files.isReadable(maps)) return null;
        try {
            Path library = Paths.get(libraryPath);
            for (String line : Files.readAllLines(maps, StandardCharsets.UTF_8)) {
                int slash = line.indexOf('/');
                if (slash < 0) continue;
                Path file = Paths.get(line.substring(slash));
                if (file.getFileName().toString().equals(platform.libraryFile()) && Files.exists(file)
                        && !Files.isSameFile(file, library)) {
                    return file.toString();
                }
            }
            return null;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    // ---------------------------------------------------------------------------------------------------------------
    // What a failure means
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * The failure of loading {@code file} (the module, or else the connection library) in words: for the module, a
     * connection library lacking an operation or not found; a cache on a file system that forbids running code; or
     * the system's own reason.
     */
    static UnsatisfiedLinkError explain(Platform platform, Path file, boolean module, String libraryPath,
            Path cacheFolder, UnsatisfiedLinkError cause) {
        String reason = systemReason(file.toString(), String.valueOf(cause.getMessage()));
        String needed = platform != null ? platform.libraryFile() : System.mapLibraryName(Platform.CONNECTION_LIBRARY);
        UnsatisfiedLinkError e;
        int undefined = reason.indexOf("undefined symbol: ");
        if (module && undefined >= 0) {
            String symbol = reason.substring(undefined + "undefined symbol: ".length()).split("[\\s,;()]", 2)[0];
            String library = libraryPath != null ? libraryPath : "the " + needed + " it bound to";
            List<String> lacking = lacking(operations(file), libraryPath);
            if (lacking.isEmpty()) lacking.add(symbol);
            e = fail("the connection library <library> lacks <operations>, so it is another version of "
                    + "zvDllConnect than <module> was built for (<reason>)", library,
                    (lacking.size() == 1 ? "the operation " : "the operations ") + String.join(", ", lacking),
                    file.getFileName(), reason);
        } else if (module && reason.contains("procedure could not be found")) {
            e = fail("the connection library <library> lacks an operation that <module> imports, so it is another "
                    + "version of zvDllConnect (<reason>)", libraryPath != null ? libraryPath : needed,
                    file.getFileName(), reason);
        } else if (module && (reason.contains(needed) || reason.contains("dependent libraries"))) {
            String ldPath = System.getenv("LD_LIBRARY_PATH");
            String searched = platform != null && platform.windows
                    ? "in the application's folder, the system folders, the current folder and on PATH"
                    : "beside " + file.getFileName() + " (" + file.toAbsolutePath().getParent()
                            + ") and on LD_LIBRARY_PATH ("
                            + (ldPath == null || ldPath.isEmpty() ? "not set" : ldPath) + ")";
            e = fail("the native module <file> was found, but the connection library <needed> it needs was not: it is "
                    + "looked for <searched>, or named by zv.connect.library (<reason>)", file, needed, searched,
                    reason);
        } else if (cacheFolder != null && (noexec(cacheFolder) || reason.contains("failed to map segment"))) {
            e = fail("the cache folder <folder> is on a file system mounted noexec, where no module can be loaded: set "
                    + "zv.connect.cache to a folder on another file system (<reason>)", cacheFolder, reason);
        } else {
            e = fail("the <role> <file> was found but cannot be loaded: <reason>",
                    module ? "native module" : "connection library", file, reason);
        }
        // The system's words are in the message: the VM's error as its cause would say them again.
        return e;
    }

    /** The operations of the connection library that {@code module} uses, as its symbol table lists them. */
    static List<String> operations(Path module) {
        ElfFile elf = ElfFile.read(module);
        List<String> ops = new ArrayList<>();
        if (elf == null) return ops;
        for (String s : elf.undefined) {
            if (s.startsWith(OPERATION_PREFIX)) ops.add(s);
        }
        return ops;
    }

    /** Those of {@code operations} that the library at {@code libraryPath} does not define; none when unknown. */
    static List<String> lacking(List<String> operations, String libraryPath) {
        List<String> lacking = new ArrayList<>();
        ElfFile elf = libraryPath != null ? ElfFile.read(Paths.get(libraryPath)) : null;
        if (elf == null) return lacking;
        for (String op : operations) {
            if (!elf.defined.contains(op)) lacking.add(op);
        }
        return lacking;
    }


    /** The VM's message without the file's name, which it repeats in front of the system's own words. */
    static String systemReason(String file, String message) {
        String m = message;
        String head = file + ": ";
        while (m.startsWith(head)) m = m.substring(head.length());
        return m.isEmpty() ? message : m;
    }

    /** Whether {@code folder} sits on a mount that forbids running code, as the kernel lists its mounts. */
    private static boolean noexec(Path folder) {
        Path mounts = Paths.get("/proc/self/mounts");
        if (!Files.isReadable(mounts)) return false;
        try {
            String real = folder.toRealPath().toString();
            String best = "";
            boolean bestNoexec = false;
            for (String line : Files.readAllLines(mounts, StandardCharsets.UTF_8)) {
                String[] f = line.split(" ");
                if (f.length < 4) continue;
                String point = f[1].replace("\\040", " ").replace("\\011", "\t").replace("\\134", "\\");
                boolean inside = real.equals(point) || real.startsWith(point.endsWith("/") ? point : point + "/");
                if (inside && point.length() >= best.length()) {
                    best = point;
                    bestNoexec = (',' + f[3] + ',').contains(",noexec,");
                }
            }
            return bestNoexec;
        } catch (IOException | RuntimeException e) {
            return false;
        }
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The messages of the other parts (the README's Troubleshooting list has every one, checked by a test)
    // ---------------------------------------------------------------------------------------------------------------

    static UnsatisfiedLinkError indexUnreadable(String index, IOException e) {
        return fail("the jar's index of native modules (<index>) cannot be read: <error>", index, e);
    }

    static UnsatisfiedLinkError jarLacks(String resource) {
        return fail("the jar lists <resource> but lacks it", resource);
    }

    static UnsatisfiedLinkError jarDamaged(String resource) {
        return fail("the jar's <resource> is damaged: its SHA-256 is not the one the jar's index gives", resource);
    }

    static UnsatisfiedLinkError jarUnreadable(String resource, IOException e) {
        return fail("the jar's <resource> cannot be read: <error>", resource, e);
    }

    static UnsatisfiedLinkError cachedModuleChanged(Path file) {
        return fail("the cached module <file> does not hold the jar's module after it was written; it is not loaded",
                file);
    }

    static UnsatisfiedLinkError copyHeldElsewhere(Path file) {
        return fail("the copy <file> of the cached module, made for this class loader alone, is held by another one",
                file);
    }

    static UnsatisfiedLinkError lockTimeout(Path lock, long seconds) {
        return fail("the cache's lock <file> is still held by another process after <seconds> s; end that process if "
                + "it hangs, or set zv.connect.cache to another folder", lock, seconds);
    }

    static UnsatisfiedLinkError lockInterrupted(Path lock) {
        return fail("interrupted while waiting for the cache's lock <file>", lock);
    }

    static UnsatisfiedLinkError loopbackMissing(String resource) {
        return fail("zv.connect.library=loopback takes the loopback library from the class path, but no jar on it has "
                + "<resource>: add the loopback jar of this version to the class path", resource);
    }

    static UnsatisfiedLinkError noUser(Exception e) {
        return fail("the user this VM runs as cannot be determined, so the cache's owner cannot be checked: "
                + "<error>", e);
    }

    // Why a cache folder is refused or cannot be used: the <why> of the messages above.

    static String refused(Path folder, String why) {
        return why("<folder> is refused: <why>", folder, why);
    }

    static String othersMayWrite() {
        return why("others may write to it");
    }

    static String groupMayWrite() {
        return why("its group may write to it");
    }

    static String entryNotYours(Object entry) {
        return why("others may write to it, and <entry> in it is not yours", entry);
    }

    static String belongsTo(String owner) {
        return why("it belongs to <owner>", owner);
    }

    static String mayChange(String principal) {
        return why("<principal> may change it", principal);
    }

    static String becameLink() {
        return why("it has become a link");
    }

    static String nameTaken(String owner) {
        return why("the name is taken by <owner>", owner);
    }

    static String nameChanged(Object error) {
        return why("the name changed while it was checked (<error>)", error);
    }

    static String notAFolder(Path file) {
        return why("<file> is not a folder", file);
    }

    static String cannotBeMade(Object error) {
        return why("it cannot be made: <error>", error);
    }

    static String noAtomicMove(Path folder) {
        return why("the file system of <folder> cannot move a file into place in one step", folder);
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Building messages: each text is one template, its <parts> filled in order
    // ---------------------------------------------------------------------------------------------------------------

    private static final Pattern PART = Pattern.compile("<[a-z]+>");

    /** A failure of the loader, its message made from {@code template}. */
    static UnsatisfiedLinkError fail(String template, Object... parts) {
        return new UnsatisfiedLinkError(PREFIX + fill(template, parts));
    }

    /** The reason a cache folder is refused or cannot be used, made from {@code template}. */
    private static String why(String template, Object... parts) {
        return fill(template, parts);
    }

    private static String fill(String template, Object... parts) {
        Matcher m = PART.matcher(template);
        StringBuffer out = new StringBuffer();
        int i = 0;
        while (m.find()) {
            Object part = i < parts.length ? parts[i++] : m.group();
            m.appendReplacement(out, Matcher.quoteReplacement(String.valueOf(part)));
        }
        m.appendTail(out);
        return out.toString();
    }

}
