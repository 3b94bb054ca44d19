package com.zelvane.connect;

import java.io.IOException;
import java.nio.BufferUnderflowException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Set;

/**
 * What the system's linker reads of a Linux library besides its code: its dynamic symbols (those it defines, those it
 * needs from others), its SONAME and its RUNPATH, read from the section headers.
 */
final class ElfFile {
    private static final int SHT_DYNAMIC = 6, SHT_DYNSYM = 11;
    private static final int DT_NULL = 0, DT_SONAME = 14, DT_RPATH = 15, DT_RUNPATH = 29;

    /** The library's own name, or null when it has none. */
    final String soname;
    /** The folders of its RUNPATH (or old-style RPATH), as written, {@code $ORIGIN} included. */
    final List<String> runpath;
    final Set<String> defined;
    final Set<String> undefined;

    private ElfFile(String soname, List<String> runpath, Set<String> defined, Set<String> undefined) {
        this.soname = soname;
        this.runpath = runpath;
        this.defined = defined;
        this.undefined = undefined;
    }

    /** The file read as ELF, or null when it is none or its tables cannot be read. */
    static ElfFile read(Path file) {
        try {
            return parse(Files.readAllBytes(file));
        } catch (IOException | OutOfMemoryError e) {
            return null;
        }
    }

    static ElfFile parse(byte[] bytes) {
        if (bytes.length < 52 || bytes[0] != 0x7f || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') return null;
        boolean wide = bytes[4] == 2;
        ByteBuffer b = ByteBuffer.wrap(bytes).order(bytes[5] == 2 ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN);
        try {
            long shoff = wide ? b.getLong(0x28) : b.getInt(0x20) & 0xffffffffL;
            int shentsize = b.getShort(wide ? 0x3a : 0x2e) & 0xffff;
            int shnum = b.getShort(wide ? 0x3c : 0x30) & 0xffff;
            String soname = null;
            List<String> runpath = new ArrayList<>();
            Set<String> defined = new LinkedHashSet<>(), undefined = new LinkedHashSet<>();
            for (int i = 0; i < shnum; i++) {
                int sh = Math.toIntExact(shoff + (long) i * shentsize);
                int type = b.getInt(sh + 4);
                if (type != SHT_DYNAMIC && type != SHT_DYNSYM) continue;
                int offset = Math.toIntExact(wide ? b.getLong(sh + 0x18) : b.getInt(sh + 0x10) & 0xffffffffL);
                int size = Math.toIntExact(wide ? b.getLong(sh + 0x20) : b.getInt(sh + 0x14) & 0xffffffffL);
                int link = b.getInt(sh + (wide ? 0x28 : 0x18));
                int strs = Math.toIntExact(shoff + (long) link * shentsize);
                int strOffset = Math.toIntExact(wide ? b.getLong(strs + 0x18) : b.getInt(strs + 0x10) & 0xffffffffL);
                if (type == SHT_DYNSYM) {
                    int entry = wide ? 24 : 16;
                    for (int s = offset + entry; s + entry <= offset + size; s += entry) {
                        int name = b.getInt(s);
                        int shndx = b.getShort(s + (wide ? 6 : 14)) & 0xffff;
                        String n = text(bytes, strOffset + name);
                        if (!n.isEmpty()) (shndx == 0 ? undefined : defined).add(n);
                    }
                } else {
                    int entry = wide ? 16 : 8;
                    for (int d = offset; d + entry <= offset + size; d += entry) {
                        long tag = wide ? b.getLong(d) : b.getInt(d);
                        long val = wide ? b.getLong(d + 8) : b.getInt(d + 4) & 0xffffffffL;
                        if (tag == DT_NULL) break;
                        if (tag == DT_SONAME) soname = text(bytes, Math.toIntExact(strOffset + val));
                        if (tag == DT_RUNPATH || tag == DT_RPATH) {
                            for (String f : text(bytes, Math.toIntExact(strOffset + val)).split(":")) {
                                if (!f.isEmpty()) runpath.add(f);
                            }
                        }
                    }
                }
            }
            return new ElfFile(soname, Collections.unmodifiableList(runpath), Collections.unmodifiableSet(defined),
                    Collections.unmodifiableSet(undefined));
        } catch (IndexOutOfBoundsException | BufferUnderflowException | ArithmeticException e) {
            return null;
        }
    }

    private static String text(byte[] bytes, int at) {
        int end = at;
        while (bytes[end] != 0) end++;
        return new String(bytes, at, end - at, StandardCharsets.UTF_8);
    }
}
