package com.zelvane.connect;

import java.io.IOException;
import java.nio.BufferUnderflowException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.channels.FileChannel;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.Arrays;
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

    /** Bytes of the file at an offset: the whole file in memory, or reads of the parts that are asked for. */
    private interface Source {
        /** {@code length} bytes at {@code offset}, in the file's byte order once set. */
        byte[] get(long offset, int length) throws IOException;
    }

    /**
     * The file read as ELF, or null when it is none or its tables cannot be read. Only the header and the tables
     * are read, not the code nor the debugging information.
     */
    static ElfFile read(Path file) {
        try (FileChannel in = FileChannel.open(file, StandardOpenOption.READ)) {
            long size = in.size();
            // A class rather than a lambda: the loader runs at start-up, before the VM has made its lambda forms.
            return parse(new Source() {
                @Override
                public byte[] get(long offset, int length) throws IOException {
                    if (offset < 0 || length < 0 || offset + length > size) throw new IndexOutOfBoundsException();
                    ByteBuffer b = ByteBuffer.allocate(length);
                    while (b.hasRemaining() && in.read(b, offset + b.position()) > 0) {
                        // read on until the part is whole
                    }
                    if (b.hasRemaining()) throw new IndexOutOfBoundsException();
                    return b.array();
                }
            });
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    static ElfFile parse(byte[] bytes) {
        try {
            return parse(new Source() {
                @Override
                public byte[] get(long offset, int length) {
                    if (offset < 0 || length < 0 || offset + length > bytes.length) {
                        throw new IndexOutOfBoundsException();
                    }
                    return Arrays.copyOfRange(bytes, (int) offset, (int) offset + length);
                }
            });
        } catch (IOException e) {
            return null;
        }
    }

    private static ElfFile parse(Source file) throws IOException {
        byte[] h;
        try {
            h = file.get(0, 64);
        } catch (IndexOutOfBoundsException e) {
            return null;
        }
        if (h[0] != 0x7f || h[1] != 'E' || h[2] != 'L' || h[3] != 'F') return null;
        boolean wide = h[4] == 2;
        ByteOrder order = h[5] == 2 ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN;
        ByteBuffer b = ByteBuffer.wrap(h).order(order);
        try {
            long shoff = wide ? b.getLong(0x28) : b.getInt(0x20) & 0xffffffffL;
            int shentsize = b.getShort(wide ? 0x3a : 0x2e) & 0xffff;
            int shnum = b.getShort(wide ? 0x3c : 0x30) & 0xffff;
            ByteBuffer sections = ByteBuffer.wrap(file.get(shoff, Math.multiplyExact(shnum, shentsize))).order(order);
            String soname = null;
            List<String> runpath = new ArrayList<>();
            Set<String> defined = new LinkedHashSet<>(), undefined = new LinkedHashSet<>();
            for (int i = 0; i < shnum; i++) {
                int sh = i * shentsize;
                int type = sections.getInt(sh + 4);
                if (type != SHT_DYNAMIC && type != SHT_DYNSYM) continue;
                ByteBuffer table = ByteBuffer.wrap(section(file, sections, sh, wide)).order(order);
                int link = sections.getInt(sh + (wide ? 0x28 : 0x18));
                byte[] strings = section(file, sections, Math.multiplyExact(link, shentsize), wide);
                if (type == SHT_DYNSYM) {
                    int entry = wide ? 24 : 16;
                    for (int s = entry; s + entry <= table.capacity(); s += entry) {
                        int name = table.getInt(s);
                        int shndx = table.getShort(s + (wide ? 6 : 14)) & 0xffff;
                        String n = text(strings, name);
                        if (!n.isEmpty()) (shndx == 0 ? undefined : defined).add(n);
                    }
                } else {
                    int entry = wide ? 16 : 8;
                    for (int d = 0; d + entry <= table.capacity(); d += entry) {
                        long tag = wide ? table.getLong(d) : table.getInt(d);
                        long val = wide ? table.getLong(d + 8) : table.getInt(d + 4) & 0xffffffffL;
                        if (tag == DT_NULL) break;
                        if (tag == DT_SONAME) soname = text(strings, Math.toIntExact(val));
                        if (tag == DT_RUNPATH || tag == DT_RPATH) {
                            for (String f : text(strings, Math.toIntExact(val)).split(":")) {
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

    /** The bytes of the section whose header is at {@code sh} in {@code sections}. */
    private static byte[] section(Source file, ByteBuffer sections, int sh, boolean wide) throws IOException {
        long offset = wide ? sections.getLong(sh + 0x18) : sections.getInt(sh + 0x10) & 0xffffffffL;
        long size = wide ? sections.getLong(sh + 0x20) : sections.getInt(sh + 0x14) & 0xffffffffL;
        // No table of a library comes near this; a larger size is a damaged header.
        if (size > 64L << 20) throw new IndexOutOfBoundsException();
        return file.get(offset, (int) size);
    }

    private static String text(byte[] bytes, int at) {
        int end = at;
        while (bytes[end] != 0) end++;
        return new String(bytes, at, end - at, StandardCharsets.UTF_8);
    }
}
