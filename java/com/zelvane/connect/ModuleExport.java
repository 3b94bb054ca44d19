package com.zelvane.connect;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * What {@code java -jar} of the complete jar does with {@value #EXPORT}: writes the module this jar carries for
 * the running platform (every platform's with {@value #ALL_PLATFORMS}) into {@code <folder>/<platform>/}, each
 * checked against the jar's index, readable by every account, and prints the {@value NativeLoader#JNI_PATH} setting
 * that loads it. For images where nothing may be extracted at run time: read-only ones, jlink's.
 */
final class ModuleExport {
    static final String EXPORT = "--export", ALL_PLATFORMS = "--all-platforms";

    private ModuleExport() {
    }

    /** Whether the jar's main was asked to export. */
    static boolean asked(String[] args) {
        return args.length > 0 && EXPORT.equals(args[0]);
    }

    /** Exports as {@code args} say; the exit status: 0 done, 1 failed, 2 the arguments are wrong. */
    static int run(String[] args, PrintStream out, PrintStream err) {
        List<String> rest = new ArrayList<>(Arrays.asList(args).subList(1, args.length));
        boolean all = rest.remove(ALL_PLATFORMS);
        if (rest.size() != 1 || rest.get(0).startsWith("--")) {
            err.println(LoaderMessages.exportUsage(EXPORT, ALL_PLATFORMS));
            return 2;
        }
        JarIndex index = JarIndex.read();
        Platform current = Platform.current();
        if (index == null || index.modules.isEmpty()) {
            err.println(LoaderMessages.exportNoModules());
            return 1;
        }
        if (!all && (current == null || !index.modules.containsKey(current.name))) {
            err.println(LoaderMessages.exportNoModuleFor(current != null ? current.name
                    : LoaderMessages.unknownPlatform(System.getProperty("os.name"), System.getProperty("os.arch")),
                    index.modules.keySet(), ALL_PLATFORMS));
            return 1;
        }
        Path folder = Paths.get(rest.get(0)).toAbsolutePath();
        Path mine = null;
        try {
            boolean made = !Files.exists(folder);
            Files.createDirectories(folder);
            if (made) readableByAll(folder, "rwxr-xr-x");
            // What is exported is loaded by its path: a folder on the way that another account may change would let
            // it put its own code there, so the loader's rules for the folders above a cache hold here too.
            new TrustedFolder().check(folder.toRealPath(), null);
            for (String name : all ? new ArrayList<>(index.modules.keySet()) : Arrays.asList(current.name)) {
                int dash = name.indexOf('-');
                Platform p = new Platform(name.substring(0, dash), name.substring(dash + 1));
                Path file = write(folder.resolve(p.name), p.moduleFile(), index.bytes(p));
                out.println(LoaderMessages.exportWrote(file, p.name, index.hash(p)));
                if (current != null && p.name.equals(current.name)) mine = file;
            }
        } catch (TrustedFolder.Unusable e) {
            err.println(LoaderMessages.exportRefused(folder, e.getMessage()));
            return 1;
        } catch (IOException | RuntimeException e) {
            err.println(LoaderMessages.exportFailed(folder, e));
            return 1;
        }
        if (mine != null) out.println(LoaderMessages.setting(NativeLoader.JNI_PATH, mine));
        return 0;
    }

    /**
     * {@code bytes} as {@code name} in {@code folder} (made where missing): written beside its place and moved there
     * in one step, read back, then readable by all and writable by none but the owner, whatever the umask.
     */
    private static Path write(Path folder, String name, byte[] bytes) throws IOException {
        Files.createDirectories(folder);
        readableByAll(folder, "rwxr-xr-x");
        Path target = folder.resolve(name);
        Path tmp = folder.resolve("." + name + ".tmp");
        Files.deleteIfExists(tmp);
        try {
            Files.createFile(tmp);
            CacheExtraction.writeInto(tmp, bytes);
            readableByAll(tmp, "rw-r--r--");
            // A rename within one folder, which never crosses file systems: the move is always made in one step.
            Files.move(tmp, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
        } finally {
            Files.deleteIfExists(tmp);
        }
        if (!Arrays.equals(bytes, Files.readAllBytes(target))) throw new IOException(target + " reads back otherwise");
        return target;
    }

    /** Gives {@code p} the mode {@code perms} where the file system has modes, whatever the umask made of it. */
    private static void readableByAll(Path p, String perms) throws IOException {
        if (p.getFileSystem().supportedFileAttributeViews().contains("posix")) {
            Files.setPosixFilePermissions(p, PosixFilePermissions.fromString(perms));
        }
    }
}
