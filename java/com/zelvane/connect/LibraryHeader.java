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
import java.util.function.Supplier;

/**
 * What the first bytes of a library file say: whether it is an ELF or a PE file, and the architecture (and, for
 * 32-bit ARM, the float ABI) it was built for. {@link ElfFile} reads the rest of an ELF file, its dynamic symbols.
 */
final class LibraryHeader {
    /** How many bytes of a file are enough for every question asked here. */
    static final int SIZE = 4096;

    private static final int EM_386 = 3, EM_ARM = 40, EM_X86_64 = 62, EM_AARCH64 = 183;
    private static final int PE_AMD64 = 0x8664, PE_ARM64 = 0xaa64;

    private LibraryHeader() {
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
     * What a library file's header says it was built for, as the platform table names architectures
     * ({@code x86_64}, {@code aarch64}, {@code armhf}, or {@code arm (soft-float)}, {@code x86}, {@code machine N});
     * null when the header is not one of the library format asked for (PE when {@code pe}, else ELF) at all.
     */
    static String builtFor(boolean pe, byte[] h) {
        if (pe) {
            if (h.length < 64 || h[0] != 'M' || h[1] != 'Z') return null;
            int at = ByteBuffer.wrap(h, 0x3c, 4).order(ByteOrder.LITTLE_ENDIAN).getInt();
            if (at < 0 || at + 6 > h.length || h[at] != 'P' || h[at + 1] != 'E' || h[at + 2] != 0 || h[at + 3] != 0) {
                return null;
            }
            int machine = (h[at + 4] & 0xff) | (h[at + 5] & 0xff) << 8;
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

    /** The header of the VM's own binary, or null where it cannot be read. */
    static byte[] runningBinary() {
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

    private static boolean isElf(byte[] h) {
        return h[0] == 0x7f && h[1] == 'E' && h[2] == 'L' && h[3] == 'F';
    }

    private static int elfMachine(byte[] h) {
        boolean littleEndian = h[5] == 1;
        return littleEndian ? (h[18] & 0xff) | (h[19] & 0xff) << 8 : (h[19] & 0xff) | (h[18] & 0xff) << 8;
    }
}
