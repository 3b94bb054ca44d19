package com.zelvane.connect;

import java.util.Locale;
import java.util.function.BooleanSupplier;

/**
 * One platform the loader knows by its normalised name, with the file names and the path rules it uses there. What a
 * library file was built for is {@link LibraryHeader}'s to read.
 */
final class Platform {
    static final String MODULE = "zvJniConnect";
    static final String CONNECTION_LIBRARY = "zvDllConnect";

    final String name;
    final String arch;
    final boolean windows;

    Platform(String os, String arch) {
        this.arch = arch;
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

    /**
     * The platform of {@code os.name} and {@code os.arch}, or null when the loader knows none by those names. A
     * 32-bit ARM VM counts as {@code armhf} only with the hard-float ABI, which {@code hardFloat} tells.
     */
    static Platform of(String osName, String osArch, BooleanSupplier hardFloat) {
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

    static Platform current() {
        return of(System.getProperty("os.name", ""), System.getProperty("os.arch", ""),
                () -> LibraryHeader.hardFloat(System.getProperty("sun.arch.abi"), LibraryHeader::runningBinary));
    }

    /** {@code path} made absolute against {@code userDir}, by the platform's own rules; null where it cannot be. */
    String absolute(String path, String userDir) {
        if (!windows) return path.startsWith("/") ? path : userDir + (userDir.endsWith("/") ? "" : "/") + path;
        if (windowsFullyQualified(path)) return path;
        String u = userDir.replace('/', '\\');
        if (path.startsWith("\\") || path.startsWith("/")) {
            // Rooted on the current drive (or the current share): the user folder's root, with this path below it.
            return windowsRoot(u) + path.substring(1);
        }
        if (path.length() >= 2 && Character.isLetter(path.charAt(0)) && path.charAt(1) == ':') {
            // Relative to a drive's current folder: known here only for the drive the user folder is on.
            if (!u.regionMatches(true, 0, path, 0, 2)) return null;
            return u + (u.endsWith("\\") ? "" : "\\") + path.substring(2);
        }
        return u + (u.endsWith("\\") ? "" : "\\") + path;
    }

    /** A Windows path that names one file whatever the current drive and folder: {@code C:\\x} or UNC. */
    static boolean windowsFullyQualified(String path) {
        boolean drive = path.length() >= 3 && Character.isLetter(path.charAt(0)) && path.charAt(1) == ':'
                && (path.charAt(2) == '\\' || path.charAt(2) == '/');
        boolean unc = path.length() > 2 && (path.startsWith("\\\\") || path.startsWith("//"));
        return drive || unc;
    }

    /** The root of a full Windows path: {@code C:\\} or the share, {@code \\\\server\\share\\}. */
    private static String windowsRoot(String full) {
        if (full.startsWith("\\\\")) {
            int server = full.indexOf('\\', 2);
            int share = server < 0 ? -1 : full.indexOf('\\', server + 1);
            return share < 0 ? full + "\\" : full.substring(0, share + 1);
        }
        return full.substring(0, Math.min(2, full.length())) + "\\";
    }
}
