package com.zelvane.connect.bench.ffm;

import static java.lang.foreign.ValueLayout.ADDRESS;
import static java.lang.foreign.ValueLayout.JAVA_BYTE;
import static java.lang.foreign.ValueLayout.JAVA_INT;

import com.zelvane.connect.bench.Case;
import com.zelvane.connect.bench.Cases;
import com.zelvane.connect.zvJniConnect;
import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.invoke.MethodHandle;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Supplier;

/**
 * The same library operations as a user would call them through the Foreign Function and Memory API: one confined
 * arena per call for out-ints and buffers, out-object fields set in Java, with the bridge's defaults and rules.
 */
public final class FfmCases implements Supplier<List<Case>> {

    /** Downcall handles, made on first use from the library at the path the harness sets. */
    @SuppressWarnings("restricted")
    static final class Lib {
        private static final Linker LINKER = Linker.nativeLinker();
        private static final SymbolLookup LOOKUP =
                SymbolLookup.libraryLookup(Path.of(System.getProperty("zv.bench.connlib")), Arena.global());

        static final MethodHandle CONNECTED = handle("zvcConnected", FunctionDescriptor.of(JAVA_INT, JAVA_INT, JAVA_INT));
        static final MethodHandle EVENT = handle("zvcEvent",
                FunctionDescriptor.of(JAVA_INT, JAVA_INT, ADDRESS, ADDRESS, ADDRESS, JAVA_INT));
        static final MethodHandle VERSION = handle("zvcVersion", FunctionDescriptor.of(JAVA_INT, ADDRESS, JAVA_INT));
        static final MethodHandle WRITE = handle("zvcWrite",
                FunctionDescriptor.of(JAVA_INT, JAVA_INT, JAVA_INT, ADDRESS, JAVA_INT, JAVA_INT));
        static final MethodHandle READ = handle("zvcRead",
                FunctionDescriptor.of(JAVA_INT, JAVA_INT, JAVA_INT, ADDRESS, JAVA_INT, ADDRESS));

        private static MethodHandle handle(String name, FunctionDescriptor d) {
            return LINKER.downcallHandle(LOOKUP.find(name).orElseThrow(), d);
        }
    }

    static int connected(int instance, int session) {
        try {
            return (int) Lib.CONNECTED.invokeExact(instance, session);
        } catch (Throwable t) {
            throw new AssertionError(t);
        }
    }

    static int event(int instance, int wait, zvJniConnect.OutEvent out) {
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment ints = arena.allocate(JAVA_INT, 3);
            ints.setAtIndex(JAVA_INT, 2, zvJniConnect.DEFAULT_PRIO);
            int r = (int) Lib.EVENT.invokeExact(instance, ints, ints.asSlice(4), ints.asSlice(8), wait);
            if (r != 0) return r;
            out.iEventNow = ints.getAtIndex(JAVA_INT, 0);
            out.iSessNow = ints.getAtIndex(JAVA_INT, 1);
            out.iPrio = ints.getAtIndex(JAVA_INT, 2);
            return 0;
        } catch (Throwable t) {
            throw new AssertionError(t);
        }
    }

    static String version() {
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buf = arena.allocate(128);
            int ignored = (int) Lib.VERSION.invokeExact(buf, 128);  // the result is not looked at
            return buf.getString(0);
        } catch (Throwable t) {
            throw new AssertionError(t);
        }
    }

    static int write(int instance, int session, byte[] data, int option) {
        if (data == null || data.length == 0) return zvJniConnect.ERR_BRIDGE;
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buf = arena.allocateFrom(JAVA_BYTE, data);
            return (int) Lib.WRITE.invokeExact(instance, session, buf, data.length, option);
        } catch (Throwable t) {
            throw new AssertionError(t);
        }
    }

    static int read(int instance, int session, int size, zvJniConnect.OutRead out) {
        if (size <= 0) return zvJniConnect.ERR_BRIDGE;
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buf = arena.allocate(size);
            MemorySegment prio = arena.allocateFrom(JAVA_INT, zvJniConnect.DEFAULT_PRIO);
            int n = (int) Lib.READ.invokeExact(instance, session, buf, size, prio);
            if (n <= 0) return n;
            out.byBuf = buf.asSlice(0, n).toArray(JAVA_BYTE);
            out.iPrio = prio.get(JAVA_INT, 0);
            return n;
        } catch (Throwable t) {
            throw new AssertionError(t);
        }
    }

    @Override
    public List<Case> get() {
        List<Case> out = new ArrayList<>();
        String k = Case.FFM;
        zvJniConnect.OutEvent ev = new zvJniConnect.OutEvent();
        out.add(new Case(k, "jniConnected", "jniConnected", 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += connected(1, 2); return s; }));
        out.add(new Case(k, "jniEvent", "jniEvent", 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += event(1, 0, ev) + ev.iPrio; return s; }));
        out.add(new Case(k, "jniVersion", "jniVersion", 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += version().length(); return s; }));
        for (int size : Cases.SIZES) {
            String w = "jniWrite@" + size, r = "jniRead@" + size;
            byte[] d = Cases.payload(size);
            zvJniConnect.OutRead rd = new zvJniConnect.OutRead();
            out.add(new Case(k, w, w, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += write(1, 2, d, 0); return s; }));
            out.add(new Case(k, r, r, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += read(1, 2, size, rd) + rd.byBuf.length; return s; }));
        }
        return out;
    }
}
