package com.zelvane.connect;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.Arrays;
import java.util.Locale;
import java.util.function.BooleanSupplier;
import java.util.function.Supplier;

/** One platform the loader knows by its normalised name, with the file names and binary format it uses there. */
final class Platform {
    static final String MODULE = "zvJniConnect";
    static final String CONNECTION_LIBRARY = "zvDllConnect";

    private static final int EM_386 = 3, EM_ARM = 40, EM_X86_64 = 62, EM_AARCH64 = 183;
    private static final int PE_AMD64 = 0x8664, PE_ARM64 = 0xaa64;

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
                () -> hardFloat(System.getProperty("sun.arch.abi"), Platform::runningBinaryHeader));
    }

    /**
     * Whether a 32-bit ARM VM uses the hard-float ABI: from {@code sun.arch.abi} where the VM sets it, else from the
     * ELF header of the VM's own binary (the flag the linker records for hard-float objects).
     */
    static boolean hardFloat(String abi, Supplier<byte[]> header) {
        if (abi != null && !abi.isEmpty()) return abi.toLowerCase(Locale.ROOT).contains("hf");
        byte[] h = header.get();
        if (h == null || h.length < 52) return false;
        boolean elf32LittleEndian = isElf(h) && h[4] == 1 && h[5] == 1;
        if (!elf32LittleEndian) return false;
        int flags = ByteBuffer.wrap(h, 36, 4).order(ByteOrder.LITTLE_ENDIAN).getInt();
        final int efArmAbiFloatHard = 0x400;
        return elfMachine(h) == EM_ARM && (flags & efArmAbiFloatHard) != 0;
    }

    /**
     * What a library file's header says it was built for, as this table names architectures ({@code x86_64},
     * {@code aarch64}, {@code armhf}, or {@code arm (soft-float)}, {@code x86}, {@code machine N}); null when the
     * header is not one of this platform's library format (ELF on Linux, PE on Windows) at all.
     */
    String builtFor(byte[] h) {
        if (windows) {
            if (h.length < 64 || h[0] != 'M' || h[1] != 'Z') return null;
            int pe = ByteBuffer.wrap(h, 0x3c, 4).order(ByteOrder.LITTLE_ENDIAN).getInt();
            if (pe < 0 || pe + 6 > h.length || h[pe] != 'P' || h[pe + 1] != 'E' || h[pe + 2] != 0 || h[pe + 3] != 0) {
                return null;
            }
            int machine = (h[pe + 4] & 0xff) | (h[pe + 5] & 0xff) << 8;
            if (machine == PE_AMD64) return "x86_64";
            if (machine == PE_ARM64) return "aarch64";
            return "machine 0x" + Integer.toHexString(machine);
        }
        if (h.length < 52 || !isElf(h)) return null;
        switch (elfMachine(h)) {
            case EM_X86_64:
                return "x86_64";
            case EM_AARCH64:
                return "aarch64";
            case EM_386:
                return "x86";
            case EM_ARM:
                return hardFloat(null, () -> h) ? "armhf" : "arm (soft-float)";
            default:
                return "machine " + elfMachine(h);
        }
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

    private static boolean isElf(byte[] h) {
        return h[0] == 0x7f && h[1] == 'E' && h[2] == 'L' && h[3] == 'F';
    }

    private static int elfMachine(byte[] h) {
        boolean littleEndian = h[5] == 1;
        return littleEndian ? (h[18] & 0xff) | (h[19] & 0xff) << 8 : (h[19] & 0xff) | (h[18] & 0xff) << 8;
    }

    private static byte[] runningBinaryHeader() {
        try {
            byte[] h = head(Paths.get("/proc/self/exe"), 52);
            return h.length == 52 ? h : null;
        } catch (IOException | SecurityException e) {
            return null;
        }
    }

    /** The first {@code max} bytes of {@code file}, or all of it when it is shorter. */
    static byte[] head(Path file, int max) throws IOException {
        byte[] h = new byte[max];
        int n = 0;
        try (InputStream in = Files.newInputStream(file)) {
            for (int r; n < max && (r = in.read(h, n, max - n)) > 0; ) n += r;
        }
        return n == max ? h : Arrays.copyOf(h, n);
    }
}
