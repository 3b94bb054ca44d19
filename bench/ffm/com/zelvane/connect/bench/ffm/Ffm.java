package com.zelvane.connect.bench.ffm;

import static com.zelvane.connect.bench.Fixture.INSTANCE;
import static com.zelvane.connect.bench.Fixture.SESSION;
import static java.lang.foreign.ValueLayout.ADDRESS;
import static java.lang.foreign.ValueLayout.JAVA_BYTE;
import static java.lang.foreign.ValueLayout.JAVA_INT;

import com.zelvane.connect.bench.Fixture;
import com.zelvane.connect.bench.Payload;
import com.zelvane.connect.zvJniConnect;
import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.invoke.MethodHandle;
import java.nio.file.Path;
import java.util.concurrent.TimeUnit;
import org.openjdk.jmh.annotations.Benchmark;
import org.openjdk.jmh.annotations.BenchmarkMode;
import org.openjdk.jmh.annotations.Mode;
import org.openjdk.jmh.annotations.OutputTimeUnit;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.State;
import org.openjdk.jmh.infra.Blackhole;

/**
 * The library's operations as a competent user of the Foreign Function and Memory API calls them: downcall handles
 * made once, one native buffer per thread reused for out-ints, records and bytes, out-object fields set in Java with
 * the bridge's defaults and rules. {@code _ffmArena} cases open a confined arena per call instead, as a first attempt
 * often does. {@code blank_ffm} and {@code blank_ffmCritical} are the API's own call cost, beside the blank JNI call.
 */
@BenchmarkMode(Mode.AverageTime)
@OutputTimeUnit(TimeUnit.NANOSECONDS)
public class Ffm {
    // Record layouts, as the library's header gives them.
    static final int INFO_SIZE = 400, INFO_ADDR_PUB = 128, INFO_ADDR_PRIV = 192, INFO_LISTEN = 256, INFO_TYPE = 384;
    static final int SCAN_RECORD = 192, SCAN_ID = 64, SCAN_MAX = 32;
    static final int TEXT_BUF = 128;

    /** Downcall handles, made once from the libraries at the paths in the {@code zv.bench.*} properties. */
    @SuppressWarnings("restricted")
    static final class Lib {
        private static final Linker LINKER = Linker.nativeLinker();
        private static final SymbolLookup CONNLIB =
                SymbolLookup.libraryLookup(Path.of(System.getProperty("zv.bench.connlib")), Arena.global());
        private static final SymbolLookup FLOORS =
                SymbolLookup.libraryLookup(Path.of(System.getProperty("zv.bench.floors")), Arena.global());

        static final MethodHandle BLANK = handle(FLOORS, "zvBenchBlank", FunctionDescriptor.ofVoid());
        static final MethodHandle BLANK_CRITICAL =
                handle(FLOORS, "zvBenchBlank", FunctionDescriptor.ofVoid(), Linker.Option.critical(false));
        static final MethodHandle CONNECTED =
                handle(CONNLIB, "zvcConnected", FunctionDescriptor.of(JAVA_INT, JAVA_INT, JAVA_INT));
        static final MethodHandle EVENT = handle(CONNLIB, "zvcEvent",
                FunctionDescriptor.of(JAVA_INT, JAVA_INT, ADDRESS, ADDRESS, ADDRESS, JAVA_INT));
        static final MethodHandle VERSION =
                handle(CONNLIB, "zvcVersion", FunctionDescriptor.of(JAVA_INT, ADDRESS, JAVA_INT));
        static final MethodHandle INFO =
                handle(CONNLIB, "zvcInfo", FunctionDescriptor.of(JAVA_INT, JAVA_INT, JAVA_INT, ADDRESS));
        static final MethodHandle WRITE = handle(CONNLIB, "zvcWrite",
                FunctionDescriptor.of(JAVA_INT, JAVA_INT, JAVA_INT, ADDRESS, JAVA_INT, JAVA_INT));
        static final MethodHandle READ = handle(CONNLIB, "zvcRead",
                FunctionDescriptor.of(JAVA_INT, JAVA_INT, JAVA_INT, ADDRESS, JAVA_INT, ADDRESS));
        static final MethodHandle LAN_SCAN_RESULT =
                handle(CONNLIB, "zvcLanScanResult", FunctionDescriptor.of(JAVA_INT, JAVA_INT, ADDRESS, JAVA_INT));

        private static MethodHandle handle(SymbolLookup lib, String name, FunctionDescriptor d,
                Linker.Option... options) {
            return LINKER.downcallHandle(lib.find(name).orElseThrow(), d, options);
        }
    }

    /** One thread's native memory: out-ints, a record area and a buffer for the largest transfer. */
    @State(Scope.Thread)
    public static class Mem {
        final Arena arena = Arena.ofAuto();
        final MemorySegment ints = arena.allocate(JAVA_INT, 3);
        final MemorySegment session = ints.asSlice(4), prio = ints.asSlice(8);
        final MemorySegment records = arena.allocate((long) SCAN_RECORD * SCAN_MAX);
        final MemorySegment bytes = arena.allocate(1 << 20);
    }

    @Benchmark
    public void blank_ffm() throws Throwable {
        Lib.BLANK.invokeExact();
    }

    @Benchmark
    public void blank_ffmCritical() throws Throwable {
        Lib.BLANK_CRITICAL.invokeExact();
    }

    @Benchmark
    public int jniConnected_ffm() throws Throwable {
        return (int) Lib.CONNECTED.invokeExact(INSTANCE, SESSION);
    }

    @Benchmark
    public void jniEvent_ffm(Fixture f, Mem m, Blackhole bh) throws Throwable {
        zvJniConnect.OutEvent out = f.event;
        m.prio.set(JAVA_INT, 0, zvJniConnect.DEFAULT_PRIO);
        int r = (int) Lib.EVENT.invokeExact(INSTANCE, m.ints, m.session, m.prio, 0);
        if (r == 0) {
            out.iEventNow = m.ints.get(JAVA_INT, 0);
            out.iSessNow = m.session.get(JAVA_INT, 0);
            out.iPrio = m.prio.get(JAVA_INT, 0);
        }
        bh.consume(r);
        bh.consume(out.iPrio);
    }

    @Benchmark
    public String jniVersion_ffm(Mem m) throws Throwable {
        m.records.set(JAVA_BYTE, 0, (byte) 0);
        int ignored = (int) Lib.VERSION.invokeExact(m.records, TEXT_BUF);  // the bridge ignores it too
        return m.records.getString(0);
    }

    @Benchmark
    public void jniInfo_ffm(Fixture f, Mem m, Blackhole bh) throws Throwable {
        zvJniConnect.OutInfo out = f.info;
        MemorySegment rec = m.records;
        rec.asSlice(0, INFO_SIZE).fill((byte) 0);
        int r = (int) Lib.INFO.invokeExact(INSTANCE, SESSION, rec);
        if (r == 0) {
            out.sPeerID = rec.getString(0);
            out.sAddrPub = rec.getString(INFO_ADDR_PUB);
            out.sAddrPriv = rec.getString(INFO_ADDR_PRIV);
            out.sListenID = rec.getString(INFO_LISTEN);
            out.iCnntType = rec.get(JAVA_INT, INFO_TYPE);
        }
        bh.consume(r);
        bh.consume(out.sAddrPub);
    }

    @Benchmark
    public int jniWrite_ffm(Payload p, Mem m) throws Throwable {
        byte[] data = p.data;
        MemorySegment.copy(data, 0, m.bytes, JAVA_BYTE, 0, data.length);
        return (int) Lib.WRITE.invokeExact(INSTANCE, SESSION, m.bytes, data.length, 0);
    }

    @Benchmark
    public int jniWrite_ffmArena(Payload p) throws Throwable {
        byte[] data = p.data;
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buf = arena.allocateFrom(JAVA_BYTE, data);
            return (int) Lib.WRITE.invokeExact(INSTANCE, SESSION, buf, data.length, 0);
        }
    }

    @Benchmark
    public void jniRead_ffm(Payload p, Fixture f, Mem m, Blackhole bh) throws Throwable {
        m.prio.set(JAVA_INT, 0, zvJniConnect.DEFAULT_PRIO);
        int n = (int) Lib.READ.invokeExact(INSTANCE, SESSION, m.bytes, p.size, m.prio);
        if (n > 0) {
            byte[] buf = new byte[Math.min(n, p.size)];
            MemorySegment.copy(m.bytes, JAVA_BYTE, 0, buf, 0, buf.length);
            f.read.byBuf = buf;
            f.read.iPrio = m.prio.get(JAVA_INT, 0);
        }
        bh.consume(n);
        bh.consume(f.read.byBuf);
    }

    @Benchmark
    public void jniRead_ffmArena(Payload p, Fixture f, Blackhole bh) throws Throwable {
        int n;
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buf = arena.allocate(p.size);
            MemorySegment prio = arena.allocateFrom(JAVA_INT, zvJniConnect.DEFAULT_PRIO);
            n = (int) Lib.READ.invokeExact(INSTANCE, SESSION, buf, p.size, prio);
            if (n > 0) {
                f.read.byBuf = buf.asSlice(0, Math.min(n, p.size)).toArray(JAVA_BYTE);
                f.read.iPrio = prio.get(JAVA_INT, 0);
            }
        }
        bh.consume(n);
        bh.consume(f.read.byBuf);
    }

    @Benchmark
    public void jniLanScanResult_ffm(Fixture f, Mem m, Blackhole bh) throws Throwable {
        int n = (int) Lib.LAN_SCAN_RESULT.invokeExact(INSTANCE, m.records, SCAN_MAX);
        if (n >= 0) {
            n = Math.min(n, SCAN_MAX);
            zvJniConnect.OutLanScanResult.Item[] items = new zvJniConnect.OutLanScanResult.Item[n];
            for (int i = 0; i < n; i++) {
                zvJniConnect.OutLanScanResult.Item item = new zvJniConnect.OutLanScanResult.Item();
                item.sAddr = m.records.getString((long) i * SCAN_RECORD);
                item.sID = m.records.getString((long) i * SCAN_RECORD + SCAN_ID);
                items[i] = item;
            }
            f.scan.Result = items;
        }
        bh.consume(n);
        bh.consume(f.scan.Result);
    }
}
