package com.zelvane.connect;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;
import java.nio.channels.OverlappingFileLockException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.EnumSet;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Properties;
import java.util.Set;
import java.util.function.BooleanSupplier;
import java.util.function.Function;

/**
 * Finds and loads the native module for {@link zvJniConnect}, once, from its static initialiser.
 *
 * <p>Order: the file named by {@value #JNI_PATH} (no fallback); {@code System.loadLibrary("zvJniConnect")} when the
 * module sits in a folder of {@code java.library.path}; the module this jar carries for the running platform,
 * extracted into a per-user cache folder ({@value #CACHE}). The connection library named by {@value #LIBRARY} is
 * loaded before the module, so that the module binds to it.
 *
 * <p>Every failure is an {@link UnsatisfiedLinkError} that says which step failed and names every place looked.
 */
final class NativeLoader {
    /** A file: the module to load, with no other place tried. */
    static final String JNI_PATH = "zv.connect.jni.path";
    /** A folder: where bundled modules are extracted to. */
    static final String CACHE = "zv.connect.cache";
    /** A file: the connection library to load before the module. */
    static final String LIBRARY = "zv.connect.library";

    static final String MODULE = "zvJniConnect";
    static final String CONNECTION_LIBRARY = "zvDllConnect";
    /** Where the jar keeps its modules, one folder per platform, and the index of them. */
    static final String NATIVE_FOLDER = "META-INF/native/";
    static final String INDEX = NATIVE_FOLDER + "zvJniConnect.properties";
    private static final String PREFIX = "zvJniConnect: ";

    private NativeLoader() {
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Platforms
    // ---------------------------------------------------------------------------------------------------------------

    /** One platform the loader knows by its normalised name, with the file names it uses there. */
    static final class Platform {
        final String name;
        final boolean windows;

        Platform(String os, String arch) {
            this.name = os + "-" + arch;
            this.windows = os.equals("windows");
        }

        String moduleFile() {
            return windows ? MODULE + ".dll" : "lib" + MODULE + ".so";
        }

        /** The name the module's import of the connection library asks for. */
        String libraryFile() {
            return windows ? CONNECTION_LIBRARY + ".dll" : "lib" + CONNECTION_LIBRARY + ".so";
        }

        char separator() {
            return windows ? '\\' : '/';
        }
    }

    /**
     * The platform of {@code os.name} and {@code os.arch}, or null when the loader knows none by those names. A
     * 32-bit ARM VM counts as {@code armhf} only with the hard-float ABI, which {@code hardFloat} tells.
     */
    static Platform platform(String osName, String osArch, BooleanSupplier hardFloat) {
        String os = osName.toLowerCase(Locale.ROOT);
        if (os.startsWith("linux")) {
            os = "linux";
        } else if (os.startsWith("windows")) {
            os = "windows";
        } else {
            return null;
        }
        String arch;
        switch (osArch.toLowerCase(Locale.ROOT)) {
            case "amd64":
            case "x86_64":
            case "x86-64":
            case "x64":
                arch = "x86_64";
                break;
            case "aarch64":
            case "arm64":
                arch = "aarch64";
                break;
            case "arm":
            case "arm32":
            case "armv7":
            case "armv7l":
            case "armhf":
                if (!hardFloat.getAsBoolean()) return null;
                arch = "armhf";
                break;
            default:
                return null;
        }
        return new Platform(os, arch);
    }

    static Platform currentPlatform() {
        return platform(System.getProperty("os.name", ""), System.getProperty("os.arch", ""),
                () -> hardFloat(System.getProperty("sun.arch.abi"), NativeLoader::runningBinaryHeader));
    }

    /**
     * Whether a 32-bit ARM VM uses the hard-float ABI: from {@code sun.arch.abi} where the VM sets it, else from the
     * ELF header of the VM's own binary (the flag the linker records for hard-float objects).
     */
    static boolean hardFloat(String abi, java.util.function.Supplier<byte[]> header) {
        if (abi != null && !abi.isEmpty()) return abi.toLowerCase(Locale.ROOT).contains("hf");
        byte[] h = header.get();
        if (h == null || h.length < 52) return false;
        boolean elf = h[0] == 0x7f && h[1] == 'E' && h[2] == 'L' && h[3] == 'F';
        boolean elf32LittleEndian = h[4] == 1 && h[5] == 1;
        if (!elf || !elf32LittleEndian) return false;
        int machine = (h[18] & 0xff) | (h[19] & 0xff) << 8;
        int flags = ByteBuffer.wrap(h, 36, 4).order(java.nio.ByteOrder.LITTLE_ENDIAN).getInt();
        final int emArm = 40, efArmAbiFloatHard = 0x400;
        return machine == emArm && (flags & efArmAbiFloatHard) != 0;
    }

    private static byte[] runningBinaryHeader() {
        try (InputStream in = Files.newInputStream(Paths.get("/proc/self/exe"))) {
            byte[] h = new byte[52];
            int n = 0;
            while (n < h.length) {
                int r = in.read(h, n, h.length - n);
                if (r < 0) return null;
                n += r;
            }
            return h;
        } catch (IOException | SecurityException e) {
            return null;
        }
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Resolution order
    // ---------------------------------------------------------------------------------------------------------------

    static void load() {
        try {
            resolve();
        } catch (RuntimeException e) {
            // A property naming no valid path, a refused file operation: the VM still gets the one kind of error.
            UnsatisfiedLinkError u = new UnsatisfiedLinkError(PREFIX + "the native module cannot be loaded: " + e);
            u.initCause(e);
            throw u;
        }
    }

    private static void resolve() {
        Platform platform = currentPlatform();
        String library = property(LIBRARY);
        String libraryPath = null;
        if (library != null) {
            libraryPath = absolute(platform, library, System.getProperty("user.dir", ""));
            if (!Files.isRegularFile(Paths.get(libraryPath))) {
                throw new UnsatisfiedLinkError(PREFIX + "the connection library " + libraryPath + " was not found ("
                        + LIBRARY + ")");
            }
            loadFile(platform, Paths.get(libraryPath), false, libraryPath, null);
        }

        String explicit = property(JNI_PATH);
        if (explicit != null) {
            Path module = Paths.get(explicit).toAbsolutePath();
            if (!Files.isRegularFile(module)) {
                throw new UnsatisfiedLinkError(PREFIX + "the native module " + module + " was not found ("
                        + JNI_PATH + ")");
            }
            loadFile(platform, module, true, libraryPath, null);
            return;
        }

        Set<String> looked = new LinkedHashSet<>();
        String mapped = System.mapLibraryName(MODULE);
        List<String> dirs = libraryPathFolders();
        for (String dir : dirs) {
            Path candidate = Paths.get(dir, mapped);
            if (Files.isRegularFile(candidate)) {
                try {
                    System.loadLibrary(MODULE);
                } catch (UnsatisfiedLinkError e) {
                    throw explain(platform, candidate, true, libraryPath, null, e);
                }
                return;
            }
        }
        looked.add("java.library.path (" + (dirs.isEmpty() ? "empty" : String.join(File.pathSeparator, dirs)) + ")");

        Bundle bundle = Bundle.read();
        if (bundle == null) {
            looked.add("this jar, which carries no native modules");
            throw new UnsatisfiedLinkError(PREFIX + "the native module " + mapped + " was not found: looked in "
                    + String.join(", ", looked));
        }
        String name = platform != null ? platform.name
                : System.getProperty("os.name") + " " + System.getProperty("os.arch") + " (not a known platform)";
        if (platform == null || !bundle.modules.containsKey(platform.name)) {
            throw new UnsatisfiedLinkError(PREFIX + "this jar has no native module for " + name + "; it has "
                    + (bundle.modules.isEmpty() ? "none" : String.join(", ", bundle.modules.keySet()))
                    + "; looked in " + String.join(", ", looked));
        }
        new Cache(cacheFolder(platform), property(CACHE) != null).loadBundled(bundle, platform, libraryPath);
    }

    /** A property's value, or null when it is unset or blank. */
    private static String property(String name) {
        String v = System.getProperty(name);
        return v == null || v.trim().isEmpty() ? null : v;
    }

    /** The folders of java.library.path, each once, in order. */
    private static List<String> libraryPathFolders() {
        Set<String> dirs = new LinkedHashSet<>();
        for (String d : System.getProperty("java.library.path", "").split(File.pathSeparator)) {
            if (!d.isEmpty()) dirs.add(d);
        }
        return new ArrayList<>(dirs);
    }

    /** {@code path} made absolute against {@code userDir}, by the platform's own rules. */
    static String absolute(Platform platform, String path, String userDir) {
        boolean windows = platform != null && platform.windows;
        if (windows) {
            boolean drive = path.length() >= 3 && Character.isLetter(path.charAt(0)) && path.charAt(1) == ':'
                    && (path.charAt(2) == '\\' || path.charAt(2) == '/');
            boolean unc = path.startsWith("\\\\") || path.startsWith("//");
            // A path on another drive but relative to that drive's folder (D:x.dll) is left as it is, for the VM
            // to refuse as not absolute.
            boolean onDrive = path.length() >= 2 && Character.isLetter(path.charAt(0)) && path.charAt(1) == ':';
            if (drive || unc || onDrive) return path;
            return userDir + (userDir.endsWith("\\") ? "" : "\\") + path;
        }
        if (path.startsWith("/")) return path;
        return userDir + (userDir.endsWith("/") ? "" : "/") + path;
    }

    // ---------------------------------------------------------------------------------------------------------------
    // Loading one file, and what a failure means
    // ---------------------------------------------------------------------------------------------------------------

    private static void loadFile(Platform platform, Path file, boolean module, String libraryPath, Path cacheFolder) {
        try {
            System.load(file.toString());
        } catch (UnsatisfiedLinkError e) {
            throw explain(platform, file, module, libraryPath, cacheFolder, e);
        }
        if (module && libraryPath != null) refuseOtherLibraryBound(platform, file, libraryPath);
    }

    /**
     * Fails when the module, loaded after the connection library the user named, bound to another file of the name
     * it asks for: a library without that SONAME loses to one the system's search finds first, and the user would
     * otherwise talk to a library they did not choose.
     */
    private static void refuseOtherLibraryBound(Platform platform, Path module, String libraryPath) {
        String other = otherLibraryMapped(platform, libraryPath, Paths.get("/proc/self/maps"));
        if (other == null) return;
        throw new UnsatisfiedLinkError(PREFIX + "the native module " + module + " bound to the connection library "
                + other + ", not to " + libraryPath + " named by " + LIBRARY + ": a loaded library is taken for the "
                + "module's " + platform.libraryFile() + " only when that is its SONAME (or, for the module extracted "
                + "from the jar, through the link the loader makes beside it), and the system's search (LD_LIBRARY_PATH,"
                + " then the module's own folder) found " + other + " first; give the library that SONAME, or remove "
                + other + " from the search");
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

    /**
     * The failure of loading {@code file} (the module, or else the connection library) in words: for the module, a
     * connection library lacking an operation or not found; a cache on a file system that forbids running code; or
     * the system's own reason.
     */
    static UnsatisfiedLinkError explain(Platform platform, Path file, boolean module, String libraryPath,
            Path cacheFolder, UnsatisfiedLinkError cause) {
        String reason = systemReason(file.toString(), String.valueOf(cause.getMessage()));
        String needed = platform != null ? platform.libraryFile() : System.mapLibraryName(CONNECTION_LIBRARY);
        String message;
        int undefined = reason.indexOf("undefined symbol: ");
        if (module && undefined >= 0) {
            String symbol = reason.substring(undefined + "undefined symbol: ".length()).split("[\\s,;()]", 2)[0];
            String library = libraryPath != null ? libraryPath : "the " + needed + " it bound to";
            message = "the connection library " + library + " lacks the operation " + symbol
                    + ", so it is another version of " + CONNECTION_LIBRARY + " than " + file.getFileName()
                    + " was built for (" + reason + ")";
        } else if (module && reason.contains("procedure could not be found")) {
            message = "the connection library " + (libraryPath != null ? libraryPath : needed)
                    + " lacks an operation that " + file.getFileName() + " imports, so it is another version of "
                    + CONNECTION_LIBRARY + " (" + reason + ")";
        } else if (module && (reason.contains(needed) || reason.contains("dependent libraries"))) {
            String ldPath = System.getenv("LD_LIBRARY_PATH");
            String searched = platform != null && platform.windows
                    ? "in the application's folder, the system folders, the current folder and on PATH"
                    : "beside " + file.getFileName() + " (" + file.toAbsolutePath().getParent()
                            + ") and on LD_LIBRARY_PATH ("
                            + (ldPath == null || ldPath.isEmpty() ? "not set" : ldPath) + ")";
            message = "the native module " + file + " was found, but the connection library " + needed
                    + " it needs was not: it is looked for " + searched + ", or named by " + LIBRARY + " ("
                    + reason + ")";
        } else if (cacheFolder != null && (noexec(cacheFolder) || reason.contains("failed to map segment"))) {
            message = "the cache folder " + cacheFolder + " is on a file system mounted noexec, where no module can"
                    + " be loaded: set " + CACHE + " to a folder on another file system (" + reason + ")";
        } else {
            message = (module ? "the native module " : "the connection library ") + file
                    + " was found but cannot be loaded: " + reason;
        }
        UnsatisfiedLinkError e = new UnsatisfiedLinkError(PREFIX + message);
        e.initCause(cause);
        return e;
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
    // The bundled modules
    // ---------------------------------------------------------------------------------------------------------------

    /** The index of the modules the jar carries: per platform the file name and its SHA-256. */
    static final class Bundle {
        final String version;
        final Map<String, String[]> modules = new java.util.TreeMap<>();

        private Bundle(Properties index) {
            this.version = index.getProperty("version", "0");
            for (String key : index.stringPropertyNames()) {
                if (key.equals("version")) continue;
                String[] fileAndHash = index.getProperty(key).trim().split("\\s+");
                if (fileAndHash.length == 2) modules.put(key, fileAndHash);
            }
        }

        static Bundle read() {
            try (InputStream in = NativeLoader.class.getResourceAsStream("/" + INDEX)) {
                if (in == null) return null;
                Properties p = new Properties();
                p.load(in);
                return new Bundle(p);
            } catch (IOException e) {
                throw new UnsatisfiedLinkError(PREFIX + "the jar's index of native modules (" + INDEX
                        + ") cannot be read: " + e);
            }
        }

        String hash(Platform p) {
            return modules.get(p.name)[1].toLowerCase(Locale.ROOT);
        }

        /** The module's bytes, checked against the index, so that a damaged jar is never extracted. */
        byte[] bytes(Platform p) {
            String resource = NATIVE_FOLDER + p.name + "/" + modules.get(p.name)[0];
            try (InputStream in = NativeLoader.class.getResourceAsStream("/" + resource)) {
                if (in == null) throw new UnsatisfiedLinkError(PREFIX + "the jar lists " + resource + " but lacks it");
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                byte[] buf = new byte[65536];
                for (int n; (n = in.read(buf)) > 0; ) out.write(buf, 0, n);
                byte[] bytes = out.toByteArray();
                if (!sha256(bytes).equals(hash(p))) {
                    throw new UnsatisfiedLinkError(PREFIX + "the jar's " + resource + " is damaged: its SHA-256 is "
                            + "not the one the jar's index gives");
                }
                return bytes;
            } catch (IOException e) {
                throw new UnsatisfiedLinkError(PREFIX + "the jar's " + resource + " cannot be read: " + e);
            }
        }
    }

    static String sha256(byte[] bytes) {
        try {
            StringBuilder s = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-256").digest(bytes)) s.append(String.format("%02x", b));
            return s.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every Java platform has SHA-256", e);
        }
    }

    // ---------------------------------------------------------------------------------------------------------------
    // The cache
    // ---------------------------------------------------------------------------------------------------------------

    /**
     * The folder the loader extracts into: {@value #CACHE} when set; else the user's cache folder
     * ({@code LOCALAPPDATA} on Windows; {@code XDG_CACHE_HOME} when absolute, else {@code ~/.cache}, elsewhere);
     * else a folder of the user's own in {@code java.io.tmpdir}.
     */
    static String cacheFolder(Platform platform, Function<String, String> property, Function<String, String> env) {
        String set = property.apply(CACHE);
        if (set != null && !set.trim().isEmpty()) return set;
        char sep = platform.separator();
        if (platform.windows) {
            String local = env.apply("LOCALAPPDATA");
            if (local != null && !local.isEmpty()) return local + sep + MODULE;
        } else {
            String xdg = env.apply("XDG_CACHE_HOME");
            if (xdg != null && xdg.startsWith("/")) return xdg + sep + MODULE;
            String home = property.apply("user.home");
            if (home != null && home.startsWith("/") && !home.equals("/")) return home + sep + ".cache" + sep + MODULE;
        }
        String tmp = property.apply("java.io.tmpdir");
        String user = property.apply("user.name");
        return tmp + (tmp.endsWith(String.valueOf(sep)) ? "" : String.valueOf(sep)) + MODULE + "-"
                + (user == null ? "user" : user.replaceAll("[^A-Za-z0-9._-]", "_"));
    }

    private static Path cacheFolder(Platform platform) {
        return Paths.get(cacheFolder(platform, System::getProperty, System::getenv)).toAbsolutePath();
    }

    /** One step of loading from the cache: load a file, or make a link to a file. */
    static final class Step {
        final boolean link;
        final String path;
        final String target;

        Step(boolean link, String path, String target) {
            this.link = link;
            this.path = path;
            this.target = target;
        }

        @Override
        public String toString() {
            return link ? "link " + path + " -> " + target : "load " + path;
        }
    }

    /**
     * The steps that load the cached module of {@code platform} from {@code versionFolder}, once the connection
     * library at {@code libraryPath} (absolute, or null) is loaded. A library's SONAME may differ from the name the
     * module's NEEDED entry asks for, and the dynamic linker would then not take the loaded library for it: so on
     * Linux the module is loaded from a folder of that library's own, where a link of the NEEDED name leads to the
     * library and the module's RUNPATH finds it. Windows takes the DLL already loaded under the imported name for
     * the module's import, so the module stays in the version folder.
     */
    static List<Step> cacheSteps(Platform platform, String versionFolder, String libraryPath) {
        List<Step> steps = new ArrayList<>();
        char sep = platform.separator();
        String folder = versionFolder;
        if (libraryPath != null) {
            if (!platform.windows) {
                folder = versionFolder + sep + "with-" + sha256(libraryPath.getBytes(StandardCharsets.UTF_8))
                        .substring(0, 16);
                steps.add(new Step(true, folder + sep + platform.libraryFile(), libraryPath));
            }
        }
        steps.add(new Step(false, folder + sep + platform.moduleFile(), null));
        return steps;
    }

    /** The extraction into one cache folder, and the load from there. */
    private static final class Cache {
        private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
        private static final Set<PosixFilePermission> OWNER_READ_WRITE = PosixFilePermissions.fromString("rw-------");

        private final Path root;
        private final boolean named;
        private final boolean posix;
        private final UserPrincipal me;

        Cache(Path root, boolean named) {
            this.root = root;
            this.named = named;
            this.posix = root.getFileSystem().supportedFileAttributeViews().contains("posix");
            this.me = posix ? currentUser() : null;
        }

        void loadBundled(Bundle bundle, Platform platform, String libraryPath) {
            String hash = bundle.hash(platform);
            Path versionFolder = root.resolve(bundle.version + "-" + hash.substring(0, 16));
            byte[] bytes = null;
            List<Step> steps = cacheSteps(platform, versionFolder.toString(), libraryPath);
            try {
                createFolder(root);
                createFolder(versionFolder);
                try (FileChannel lockFile = FileChannel.open(versionFolder.resolve(".lock"),
                        EnumSet.of(StandardOpenOption.CREATE, StandardOpenOption.WRITE), attributes(OWNER_READ_WRITE))) {
                    FileLock lock = lockAgainstOtherProcesses(lockFile);
                    try {
                        for (Step step : steps) {
                            Path path = Paths.get(step.path);
                            if (step.link) {
                                createFolder(path.getParent());
                                link(path, Paths.get(step.target));
                            } else {
                                if (!holds(path, hash)) {
                                    if (bytes == null) bytes = bundle.bytes(platform);
                                    createFolder(path.getParent());
                                    write(path, bytes);
                                }
                                // Checked again under the lock, right before the load, so that the file loaded is
                                // the file whose hash matched.
                                if (!holds(path, hash)) {
                                    throw new UnsatisfiedLinkError(PREFIX + "the cached module " + path + " does not"
                                            + " hold the jar's module after it was written; it is not loaded");
                                }
                                loadFile(platform, path, true, libraryPath, root);
                            }
                        }
                    } finally {
                        lock.release();
                    }
                }
            } catch (IOException | UncheckedIOException e) {
                throw new UnsatisfiedLinkError(PREFIX + "the native module cannot be extracted into the cache folder "
                        + root + " (" + (named ? CACHE : "set " + CACHE + " to use another") + "): " + e);
            }
        }

        /** The folder's lock, held against other processes; within this VM, against other class loaders' loaders. */
        private FileLock lockAgainstOtherProcesses(FileChannel channel) throws IOException {
            while (true) {
                try {
                    return channel.lock();
                } catch (OverlappingFileLockException e) {
                    // This VM holds it already, for a copy of this class in another class loader: wait for it.
                    try {
                        Thread.sleep(10);
                    } catch (InterruptedException ie) {
                        Thread.currentThread().interrupt();
                        throw new IOException("interrupted while waiting for the cache's lock", ie);
                    }
                }
            }
        }

        /** Creates the folder owner-only if missing, and refuses one that anyone but the user may change. */
        private void createFolder(Path folder) throws IOException {
            if (!Files.isDirectory(folder)) {
                Files.createDirectories(folder, attributes(OWNER_ONLY));
            }
            refuseIfOthersMayWrite(folder);
        }

        private void refuseIfOthersMayWrite(Path folder) throws IOException {
            if (!posix) return;
            // Every folder on the way counts: whoever may rename one may put another module in its place. The
            // cache's own folders are the user's alone; above them a folder may be root's, and others may write
            // to it only when it is sticky (such as /tmp), where nobody may rename what is not theirs.
            Path cache = root.toRealPath();
            for (Path p = folder.toRealPath(); p != null; p = p.getParent()) {
                PosixFileAttributes a = Files.readAttributes(p, PosixFileAttributes.class);
                boolean mine = a.owner().equals(me);
                Set<PosixFilePermission> perms = a.permissions();
                boolean othersWrite = perms.contains(PosixFilePermission.GROUP_WRITE)
                        || perms.contains(PosixFilePermission.OTHERS_WRITE);
                boolean inCache = p.startsWith(cache);
                if (!mine && (inCache || !isRoot(p))) throw refused(p, "it belongs to " + a.owner().getName());
                if (othersWrite && (inCache || !sticky(p))) throw refused(p, "others may write to it");
            }
        }

        private UnsatisfiedLinkError refused(Path folder, String why) {
            return new UnsatisfiedLinkError(PREFIX + "the cache folder " + folder + " is refused: " + why
                    + ", so a module there could be replaced by someone else; set " + CACHE
                    + " to a folder only you may write");
        }

        /**
         * Whether {@code file} is a regular file of the user's that only the user may write and that holds the
         * module with the given SHA-256.
         */
        private boolean holds(Path file, String hash) throws IOException {
            if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) return false;
            if (posix) {
                PosixFileAttributes a = Files.readAttributes(file, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                Set<PosixFilePermission> perms = a.permissions();
                if (!a.owner().equals(me) || perms.contains(PosixFilePermission.GROUP_WRITE)
                        || perms.contains(PosixFilePermission.OTHERS_WRITE)) {
                    return false;
                }
            }
            return sha256(Files.readAllBytes(file)).equals(hash);
        }

        /**
         * Writes the module beside its place and moves it there in one step, replacing what was there. Only the
         * lock's holder writes, so one temporary name serves, and what a VM killed while writing left there is
         * simply written over (no folder listing needed, which 32-bit VMs on large file systems cannot always do).
         */
        private void write(Path target, byte[] bytes) throws IOException {
            Path tmp = target.resolveSibling("." + target.getFileName() + ".tmp");
            Files.deleteIfExists(tmp);
            Files.createFile(tmp, attributes(OWNER_READ_WRITE));
            try {
                try (FileChannel out = FileChannel.open(tmp, StandardOpenOption.WRITE)) {
                    ByteBuffer b = ByteBuffer.wrap(bytes);
                    while (b.hasRemaining()) out.write(b);
                    out.force(true);
                }
                moveIntoPlace(tmp, target);
            } finally {
                Files.deleteIfExists(tmp);
            }
        }

        /** Leaves {@code link} leading to {@code target}; a link leading elsewhere is replaced in one step. */
        private void link(Path link, Path target) throws IOException {
            if (Files.isSymbolicLink(link) && Files.readSymbolicLink(link).equals(target)) return;
            Path tmp = link.resolveSibling("." + link.getFileName() + ".tmp");
            Files.deleteIfExists(tmp);
            Files.createSymbolicLink(tmp, target);
            try {
                moveIntoPlace(tmp, link);
            } finally {
                Files.deleteIfExists(tmp);
            }
        }

        private void moveIntoPlace(Path from, Path to) throws IOException {
            try {
                Files.move(from, to, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                throw new IOException("the file system of " + to.getParent() + " cannot move a file into place in one"
                        + " step", e);
            }
        }

        private FileAttribute<?>[] attributes(Set<PosixFilePermission> perms) {
            return posix ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(perms)} : new FileAttribute<?>[0];
        }

        private static boolean sticky(Path p) {
            try {
                Object mode = Files.getAttribute(p, "unix:mode");
                return mode instanceof Integer && ((Integer) mode & 01000) != 0;
            } catch (IOException | RuntimeException e) {
                return false;
            }
        }

        private static boolean isRoot(Path p) {
            try {
                return Integer.valueOf(0).equals(Files.getAttribute(p, "unix:uid"));
            } catch (IOException | RuntimeException e) {
                return false;
            }
        }

        /** The user the VM runs as: the owner of its own process entry, else the one {@code user.name} names. */
        private static UserPrincipal currentUser() {
            try {
                Path self = Paths.get("/proc/self");
                if (Files.exists(self)) return Files.getOwner(self);
                return self.getFileSystem().getUserPrincipalLookupService()
                        .lookupPrincipalByName(System.getProperty("user.name"));
            } catch (IOException e) {
                throw new UnsatisfiedLinkError(PREFIX + "the user this VM runs as cannot be determined, so the cache's"
                        + " owner cannot be checked: " + e);
            }
        }
    }

}
