package com.zelvane.connect;

import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * Where the native module for {@link zvJniConnect} and the connection library are looked for, in which order, and
 * the load of each; once, through {@link NativeModule}.
 *
 * <p>Order: the file named by {@value #JNI_PATH} (no fallback); the module in an absolute folder of
 * {@code java.library.path}; the module this jar carries for the running platform, extracted into a per-user cache
 * folder that nobody else can change ({@link CacheFolder} lists them, {@link TrustedFolder} opens one,
 * {@link CacheExtraction} writes into it and returns the checked path, {@link CacheSweep} clears what other VMs left
 * there). This class alone loads a file, each by the real path that was checked. The connection
 * library is loaded before the module, by its path, so that the module binds to it and the system never searches:
 * the file named by {@value #LIBRARY} (a relative one counted from the working folder), the loopback library out of
 * the class path when that is {@value #LOOPBACK}, else the first file the loader finds where the system would look
 * ({@link LibrarySearch}) that it may take ({@link Refusals#passOver}). Empty and relative entries of the search
 * paths are skipped, never the working folder. No file is loaded that another account could change: found, it is
 * passed over; named, or found as the module on {@code java.library.path}, it is refused.
 *
 * <p>Every failure is one {@link UnsatisfiedLinkError} that says which step failed and names every place looked
 * ({@link Refusals} finds what went wrong, {@link LoaderMessages} words it); {@value DebugReport#DEBUG} prints
 * each candidate as it is tried ({@link DebugReport}).
 */
final class NativeLoader {
    /** A file: the module to load, with no other place tried. */
    static final String JNI_PATH = "zv.connect.jni.path";
    /** A file: the connection library to load before the module; {@value #LOOPBACK}: the loopback library. */
    static final String LIBRARY = "zv.connect.library";
    /** The value of {@value #LIBRARY} that takes the loopback library out of the class path. */
    static final String LOOPBACK = "loopback";
    /** The loopback jar's module, named after the package that holds its libraries. */
    static final String LOOPBACK_MODULE = "com.zelvane.connect.loopback";
    /** Where the loopback jar keeps its library, one folder per platform. */
    static final String LOOPBACK_FOLDER = LOOPBACK_MODULE.replace('.', '/') + "/native/";
    /** The VM's search path for native libraries. */
    private static final String LIBRARY_PATH = "java.library.path";
    /** How the VM says that a file is loaded by another class loader of this VM already. */
    private static final String OTHER_CLASS_LOADER = "already loaded in another classloader";

    private NativeLoader() {
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Resolution order
    // ---------------------------------------------------------------------------------------------------------------

    static void load() {
        DebugReport report = DebugReport.start();
        try {
            resolve(report);
        } catch (RuntimeException e) {
            // A property naming no valid path, a refused file operation: the VM still gets the one kind of error.
            UnsatisfiedLinkError u = LoaderMessages.cannotBeLoaded(e);
            u.initCause(e);
            report.failed(u.getMessage());
            throw u;
        } catch (UnsatisfiedLinkError e) {
            report.failed(e.getMessage());
            throw e;
        }
    }

    private static void resolve(DebugReport report) {
        Platform platform = Platform.current();
        String platformName = platform != null ? platform.name
                : LoaderMessages.unknownPlatform(System.getProperty("os.name"), System.getProperty("os.arch"));
        report.note(LoaderMessages.platformNote(platformName));
        String userDir = System.getProperty("user.dir", "");
        String library = property(LIBRARY);
        boolean loopback = LOOPBACK.equals(library);
        if (loopback) refuseUnresolvedLoopback(loopbackResource(platform));
        TrustedFolder trust = new TrustedFolder();

        // Where the module is, before anything is loaded: the library is searched for beside it too.
        Path module;
        String explicit = property(JNI_PATH);
        List<String> looked = new ArrayList<>();
        String mapped = System.mapLibraryName(Platform.MODULE);
        if (explicit != null) {
            module = Paths.get(absolute(platform, explicit, userDir));
            if (Files.isDirectory(module)) throw LoaderMessages.moduleIsAFolder(module);
            if (!Files.isRegularFile(module)) throw LoaderMessages.moduleNotFound(module);
            module = realPath(module);
            Refusals.refuseNotTheModule(platform, module, LoaderMessages.namedBy(JNI_PATH));
            Refusals.refuseChangeable(trust, module, LoaderMessages.MODULE, LoaderMessages.namedBy(JNI_PATH));
            report.candidate(LoaderMessages.place(module, JNI_PATH), LoaderMessages.TAKEN);
        } else {
            module = onLibraryPath(platform, trust, mapped, looked, report);
        }
        String moduleHow = explicit != null ? LoaderMessages.namedBy(JNI_PATH) : LoaderMessages.FOUND_ON_LIBRARY_PATH;

        // A trace puts the tracing library, from the checked cache, in front of the connection library.
        TraceLoading trace = TraceLoading.requested(p -> absolute(platform, p, userDir));

        // Without a module to load, the library is not looked for: that error comes first.
        JarIndex index = module == null || loopback || trace != null ? JarIndex.read() : null;
        if (module == null && index == null) {
            looked.add(LoaderMessages.jarWithoutModules());
            throw LoaderMessages.moduleFoundNowhere(mapped, looked);
        }
        if (module == null && (platform == null || !index.modules.containsKey(platform.name))) {
            throw LoaderMessages.jarHasNoModuleFor(platformName, index.modules.keySet(), looked);
        }

        Path libraryFile = null;
        if (library != null && !loopback) {
            libraryFile = Paths.get(absolute(platform, library, userDir));
            if (Files.isDirectory(libraryFile)) throw LoaderMessages.libraryIsAFolder(libraryFile);
            if (!Files.isRegularFile(libraryFile)) throw LoaderMessages.libraryNotFound(libraryFile);
            // A relative name counts from the working folder, which is judged as every other folder is.
            libraryFile = realPath(libraryFile);
            Refusals.refuseChangeable(trust, libraryFile, LoaderMessages.LIBRARY, LoaderMessages.namedBy(LIBRARY));
            report.candidate(LoaderMessages.place(libraryFile, LIBRARY), LoaderMessages.TAKEN);
        } else if (library == null && platform != null) {
            libraryFile = findLibrary(platform, trust, module, index, report);
        }
        if (libraryFile != null && trace == null) loadLibrary(platform, libraryFile, report);
        String libraryPath = libraryFile != null ? libraryFile.toString() : null;

        if (module != null && !loopback && trace == null) {
            loadModule(platform, trust, module, moduleHow, libraryPath, null, report);
            return;
        }
        loadFromCache(platform, trust, index, module, moduleHow, libraryPath, trace, report);
    }

    /**
     * The module in a folder of {@code java.library.path}, by the real path that was checked, or null; entries
     * that are empty or relative are skipped, as the VM would take them for the working folder.
     */
    private static Path onLibraryPath(Platform platform, TrustedFolder trust, String mapped, List<String> looked,
            DebugReport report) {
        Set<String> dirs = new LinkedHashSet<>();
        List<String> skipped = new ArrayList<>();
        for (String d : System.getProperty(LIBRARY_PATH, "").split(File.pathSeparator, -1)) {
            boolean absolute = platform != null && platform.windows ? Platform.windowsFullyQualified(d)
                    : d.startsWith("/");
            if (!absolute) {
                skipped.add(d);
                report.candidate(LoaderMessages.libraryPathEntry(d), LoaderMessages.SKIPPED_NOT_ABSOLUTE);
            } else {
                dirs.add(d);
            }
        }
        for (String dir : dirs) {
            Path candidate = Paths.get(dir, mapped);
            if (Files.isRegularFile(candidate)) {
                Path real = realPath(candidate);
                Refusals.refuseNotTheModule(platform, real, LoaderMessages.FOUND_ON_LIBRARY_PATH);
                Refusals.refuseChangeable(trust, real, LoaderMessages.MODULE, LoaderMessages.FOUND_ON_LIBRARY_PATH);
                report.candidate(LoaderMessages.place(candidate, LIBRARY_PATH), LoaderMessages.TAKEN);
                return real;
            }
            report.candidate(LoaderMessages.place(candidate, LIBRARY_PATH), LoaderMessages.NOT_THERE);
        }
        looked.add(LoaderMessages.javaLibraryPathLooked(String.join(File.pathSeparator, dirs), skipped));
        return null;
    }

    /**
     * The connection library the module needs, found where the system's linker would look but in the loader's own
     * hands, so that the system never searches (and never takes the working folder for an empty entry). Windows
     * takes the DLL loaded first for the module's import of that name; Linux takes it by its SONAME.
     */
    private static Path findLibrary(Platform platform, TrustedFolder trust, Path module, JarIndex index,
            DebugReport report) {
        Path ldCache = Paths.get("/etc/ld.so.cache");
        LibrarySearch search = platform.windows
                ? new LibrarySearch(platform.libraryFile(), System.getProperty("java.home"),
                        System.getenv("SystemRoot"), System.getenv("PATH"))
                : new LibrarySearch(platform, platform.libraryFile(), System.getenv("LD_LIBRARY_PATH"), module,
                        ldCache);
        for (String s : search.skipped) report.candidate(s, LoaderMessages.SKIPPED);
        List<String> operations = Refusals.operations(module != null ? ElfFile.read(module)
                : ElfFile.parse(index.bytes(platform)));
        List<String> passed = new ArrayList<>();
        for (LibrarySearch.Place p : search.places) {
            String place = LoaderMessages.place(p.file, p.from);
            if (!Files.isRegularFile(p.file)) {
                report.candidate(place, LoaderMessages.NOT_THERE);
                continue;
            }
            Path real = realPath(p.file);
            String why = Refusals.passOver(platform, trust, real, operations);
            if (why != null) {
                report.candidate(place, LoaderMessages.passedOver(why));
                passed.add(LoaderMessages.place(p.file, why));
                continue;
            }
            report.candidate(place, LoaderMessages.TAKEN);
            return real;
        }
        throw LoaderMessages.libraryFoundNowhere(platform.libraryFile(),
                search.looked(ldCache) + LoaderMessages.passedOverFiles(passed));
    }

    /**
     * The module this jar carries (unless {@code module} is given), and the loopback library when
     * {@value #LIBRARY} asks for it, loaded from the first candidate folder that passes the checks, is on a file
     * system that allows running code and can be written (or holds the module already); a default whose module the
     * system will not map is passed over too. All refused is the error; a named folder refused is at once.
     */
    private static void loadFromCache(Platform platform, TrustedFolder trust, JarIndex index, Path module,
            String moduleHow, String library, TraceLoading trace, DebugReport report) {
        CacheSweep sweep = new CacheSweep(platform, trust);
        CacheExtraction cache = new CacheExtraction(platform, trust, sweep);
        List<CacheFolder> candidates = new ArrayList<>(
                CacheFolder.candidates(platform, System::getProperty, System::getenv, trust.userId()));
        List<String> refused = new ArrayList<>();
        String libraryPath = library;
        // With a trace the library waits for the tracing library, which must be loaded before it.
        boolean libraryLoaded = trace == null && library != null;
        for (int i = 0; i < candidates.size(); i++) {
            CacheFolder c = candidates.get(i);
            Path root = null;
            try {
                root = trust.open(c);
                // Judged before anything is written there: a default on such a file system is passed over.
                if (Refusals.noexec(root)) throw new TrustedFolder.Unusable(LoaderMessages.MOUNTED_NOEXEC, false);
                if (c.kind == CacheFolder.Kind.PRIVATE) sweep.removeEndedPrivateFolders(root.getParent());
                try {
                    if (LOOPBACK.equals(property(LIBRARY)) && libraryPath == null) {
                        libraryPath = cache.extractLoopback(root, loopbackResource(platform)).toString();
                    }
                    if (trace != null) {
                        Path tracer = trace.extract(cache, root, index, platform, libraryPath, report);
                        if (tracer != null) trace.loaded(tracer, load(platform, tracer, false, null, root), report);
                    }
                    if (!libraryLoaded && libraryPath != null) {
                        loadLibrary(platform, Paths.get(libraryPath), report);
                        libraryLoaded = true;
                    }
                    if (module != null) {
                        loadModule(platform, trust, module, moduleHow, libraryPath, null, report);
                    } else {
                        // The tracing library carries the name the module asks for: no link is needed.
                        String linked = trace == null && needsLink(platform, libraryPath) ? libraryPath : null;
                        loadBundled(platform, trust, cache.extractModule(root, index, linked), libraryPath, root,
                                report);
                    }
                } catch (IOException e) {
                    throw new TrustedFolder.Unusable(LoaderMessages.cannotBeWritten(e), false);
                }
                report.candidate(c.toString(), LoaderMessages.TAKEN);
                // The loaded files stay mapped; the folder of this VM alone has done its part.
                if (c.kind == CacheFolder.Kind.PRIVATE && !platform.windows) TrustedFolder.removeTree(root);
                return;
            } catch (TrustedFolder.Unusable u) {
                if (root != null && c.kind == CacheFolder.Kind.PRIVATE) TrustedFolder.removeTree(root);
                report.candidate(c.toString(), LoaderMessages.refusedBecause(u.getMessage()));
                if (c.kind == CacheFolder.Kind.NAMED) {
                    throw LoaderMessages.namedCacheUnusable(c.path, u.getMessage());
                }
                refused.add(LoaderMessages.outcome(c, u.getMessage()));
                if (u.taken) candidates.add(i + 1, CacheFolder.privateAfter(c));
            } catch (LoaderMessages.CacheCannotRun e) {
                // The system would map no module from this folder's file system, which its mount flags did not
                // tell: the next default may do.
                if (root != null && c.kind == CacheFolder.Kind.PRIVATE) TrustedFolder.removeTree(root);
                report.candidate(c.toString(), LoaderMessages.refusedBecause(e.why));
                if (c.kind == CacheFolder.Kind.NAMED) throw e;
                refused.add(LoaderMessages.outcome(c, e.why));
            }
        }
        throw LoaderMessages.noCacheFolder(refused);
    }

    /**
     * Loads the module extracted into the cache, still under its version folder's lock: the shared file, or, when
     * another class loader of this VM holds that one, a copy of this load's own beside it.
     */
    private static void loadBundled(Platform platform, TrustedFolder trust, CacheExtraction.CachedModule cached,
            String libraryPath, Path cacheFolder, DebugReport report) throws IOException {
        try (CacheExtraction.CachedModule m = cached) {
            if (!loadModule(platform, trust, m.file, null, libraryPath, cacheFolder, report)) {
                Path copy = m.copyForThisLoader();
                if (!loadModule(platform, trust, copy, null, libraryPath, cacheFolder, report)) {
                    throw LoaderMessages.copyHeldElsewhere(copy);
                }
            }
            m.loaded();
        }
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
        if (platform == null) throw LoaderMessages.loopbackOnUnknownPlatform();
        return LOOPBACK_FOLDER + platform.name + "/" + platform.libraryFile();
    }

    /**
     * Fails, naming the option that resolves it, when the loopback jar lies on the module path but its module is not
     * in the VM: no class loader sees its library then, and the class path is not where it is missing.
     */
    private static void refuseUnresolvedLoopback(String resource) {
        String jar = ModulePath.holder(System.getProperty("jdk.module.path"), resource);
        try {
            if (jar != null && CacheExtraction.resourceBytes(resource) == null) {
                throw LoaderMessages.loopbackNotResolved(jar, LOOPBACK_MODULE);
            }
        } catch (IOException e) {
            // The extraction reads it again and names what failed.
        }
    }

    /** The file's real path, the one that is checked and loaded; the path itself when it cannot be resolved. */
    private static Path realPath(Path file) {
        try {
            return file.toRealPath();
        } catch (IOException e) {
            return file;
        }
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

    /**
     * The folder the system's linker counts an empty or relative search entry from: the process's own working folder,
     * which {@code user.dir} names only until a command line sets it to another (the VM never changes the process's).
     * Where the kernel does not say, the VM took {@code user.dir} from it at start.
     */
    private static String processWorkingFolder() {
        try {
            return Paths.get("/proc/self/cwd").toRealPath().toString();
        } catch (IOException | RuntimeException e) {
            return System.getProperty("user.dir", "");
        }
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Loading one file
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * Loads {@code file} (the module, or else a library), by the path that was checked; false, with nothing loaded,
     * when another class loader of this VM has this very file loaded already. A failure is put in the user's terms.
     */
    private static boolean load(Platform platform, Path file, boolean module, String libraryPath, Path cacheFolder) {
        try {
            System.load(file.toString());
            return true;
        } catch (UnsatisfiedLinkError e) {
            if (String.valueOf(e.getMessage()).contains(OTHER_CLASS_LOADER)) return false;
            throw Refusals.explain(platform, file, module, libraryPath, cacheFolder, e);
        }
    }

    /** Loads the connection library, unless another class loader of this VM has loaded it into the process already. */
    private static void loadLibrary(Platform platform, Path file, DebugReport report) {
        Refusals.refuseOtherFormat(platform, file, LoaderMessages.LIBRARY);
        // Held by another class loader, the process has it mapped: the module binds to it all the same.
        load(platform, file, false, null, null);
        report.loadedLibrary(file);
    }

    /**
     * Loads the module by the path that was checked; false (nothing loaded) when another class loader of this VM
     * holds this very file in the cache, where a copy can be made. {@code how} names how a file outside the cache
     * was found.
     */
    private static boolean loadModule(Platform platform, TrustedFolder trust, Path file, String how,
            String libraryPath, Path cacheFolder, DebugReport report) {
        Refusals.refuseOtherFormat(platform, file, LoaderMessages.MODULE);
        Refusals.refuseNotTheLibrary(platform, file, libraryPath);
        String libraryHow = property(LIBRARY) != null ? LoaderMessages.namedBy(LIBRARY)
                : LoaderMessages.FOUND_ON_THE_SEARCH;
        if (platform != null && needsLink(platform, libraryPath)) {
            Refusals.refuseOtherLibraryFirst(platform, trust, file, libraryPath, libraryHow,
                    System.getenv("LD_LIBRARY_PATH"), processWorkingFolder());
        }
        if (!load(platform, file, true, libraryPath, cacheFolder)) {
            report.candidate(file.toString(), LoaderMessages.HELD_BY_ANOTHER_CLASS_LOADER);
            if (cacheFolder == null) throw LoaderMessages.moduleHeldElsewhere(file, how);
            return false;
        }
        // On a platform the loader does not know it cannot tell which name the module asks for: nothing to check.
        if (libraryPath != null && platform != null) {
            Refusals.refuseOtherLibraryBound(platform, file, libraryPath, libraryHow);
        }
        report.loadedModule(file);
        return true;
    }
}
