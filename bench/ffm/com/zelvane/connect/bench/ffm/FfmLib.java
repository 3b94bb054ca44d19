package com.zelvane.connect.bench.ffm;

import static java.lang.foreign.ValueLayout.ADDRESS;
import static java.lang.foreign.ValueLayout.JAVA_BYTE;
import static java.lang.foreign.ValueLayout.JAVA_INT;

import com.zelvane.connect.bench.Records;
import com.zelvane.connect.bench.RecvPrioSwitch;
import com.zelvane.connect.zvJniConnect;
import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.invoke.MethodHandle;
import java.nio.file.Path;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.State;

/**
 * The library's operations as a competent user of the Foreign Function and Memory API calls them: downcall handles
 * made once, one native buffer per thread reused for out-ints, records and bytes, out-object fields set in Java with
 * the bridge's defaults and rules. The {@code …Arena} variants open a confined arena per call instead, as a first
 * attempt often does.
 */
public final class FfmLib {
    private FfmLib() {
    }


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
        static final MethodHandle SET_CONFIG =
                handle(CONNLIB, "zvcSetConfig", FunctionDescriptor.of(JAVA_INT, ADDRESS));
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
        static final MethodHandle SERVER_REPLY = handle(CONNLIB, "zvcServerReply",
                FunctionDescriptor.of(JAVA_INT, JAVA_INT, ADDRESS, JAVA_INT, ADDRESS));
        static final MethodHandle LAN_SCAN_RESULT =
                handle(CONNLIB, "zvcLanScanResult", FunctionDescriptor.of(JAVA_INT, JAVA_INT, ADDRESS, JAVA_INT));
        static final MethodHandle PEER_FWD_STAT_USED = handle(CONNLIB, "zvcPeerFwdStatUsed",
                FunctionDescriptor.of(JAVA_INT, JAVA_INT, ADDRESS, ADDRESS, ADDRESS, ADDRESS));

        private static MethodHandle handle(SymbolLookup lib, String name, FunctionDescriptor d,
                Linker.Option... options) {
            return LINKER.downcallHandle(lib.find(name).orElseThrow(), d, options);
        }
    }

    /** One thread's native memory: out-ints, a record area and a buffer for the largest transfer. */
    @State(Scope.Thread)
    public static class Mem {
        final Arena arena = Arena.ofAuto();
        final MemorySegment ints = arena.allocate(JAVA_INT, 4);
        final MemorySegment second = ints.asSlice(4), third = ints.asSlice(8), fourth = ints.asSlice(12);
        final MemorySegment records = arena.allocate((long) Records.SCAN_RECORD * Records.SCAN_MAX);
        final MemorySegment bytes = arena.allocate(1 << 20);
    }

    static void blank() throws Throwable {
        Lib.BLANK.invokeExact();
    }

    static void blankCritical() throws Throwable {
        Lib.BLANK_CRITICAL.invokeExact();
    }

    static int setConfig(Mem m, String config) throws Throwable {
        if (config == null) return zvJniConnect.ERR_BRIDGE;
        m.bytes.setString(0, config);  // UTF-8 with its NUL, into the thread's buffer
        int r = (int) Lib.SET_CONFIG.invokeExact(m.bytes);
        if (r == 0) RecvPrioSwitch.search(config);
        return r;
    }

    static int connected(int instance, int session) throws Throwable {
        return (int) Lib.CONNECTED.invokeExact(instance, session);
    }

    static int event(Mem m, int instance, int wait, zvJniConnect.OutEvent out) throws Throwable {
        m.third.set(JAVA_INT, 0, zvJniConnect.DEFAULT_PRIO);
        int r = (int) Lib.EVENT.invokeExact(instance, m.ints, m.second, m.third, wait);
        if (r != 0) return r;
        out.iEventNow = m.ints.get(JAVA_INT, 0);
        out.iSessNow = m.second.get(JAVA_INT, 0);
        out.iPrio = m.third.get(JAVA_INT, 0);
        return 0;
    }

    static String version(Mem m) throws Throwable {
        m.records.set(JAVA_BYTE, 0, (byte) 0);
        int ignored = (int) Lib.VERSION.invokeExact(m.records, Records.TEXT_BUF);  // the module ignores it too
        return m.records.getString(0);
    }

    static int info(Mem m, int instance, int session, zvJniConnect.OutInfo out) throws Throwable {
        MemorySegment rec = m.records;
        rec.asSlice(0, Records.INFO_SIZE).fill((byte) 0);
        int r = (int) Lib.INFO.invokeExact(instance, session, rec);
        if (r != 0) return r;
        out.sPeerID = rec.getString(0);
        out.sAddrPub = rec.getString(Records.INFO_ADDR_PUB);
        out.sAddrPriv = rec.getString(Records.INFO_ADDR_PRIV);
        out.sListenID = rec.getString(Records.INFO_LISTEN);
        out.iCnntType = rec.get(JAVA_INT, Records.INFO_TYPE);
        return 0;
    }

    static int serverReply(Mem m, int instance, zvJniConnect.OutServerReply out) throws Throwable {
        MemorySegment buf = m.records;
        buf.asSlice(0, Records.REPLY_BUF).fill((byte) 0);
        m.ints.set(JAVA_INT, 0, 0);
        int r = (int) Lib.SERVER_REPLY.invokeExact(instance, buf, Records.REPLY_BUF, m.ints);
        if (r != 0) return r;
        out.sData = buf.getString(0);
        out.iParam = m.ints.get(JAVA_INT, 0);
        return 0;
    }

    static int peerFwdStatUsed(Mem m, int instance, zvJniConnect.OutPeerFwdStatUsed out) throws Throwable {
        m.ints.fill((byte) 0);
        int r = (int) Lib.PEER_FWD_STAT_USED.invokeExact(instance, m.ints, m.second, m.third, m.fourth);
        if (r != 0) return r;
        out.iSendSpeed = m.ints.get(JAVA_INT, 0);
        out.iSendByteCount = m.second.get(JAVA_INT, 0);
        out.iRecvSpeed = m.third.get(JAVA_INT, 0);
        out.iRecvByteCount = m.fourth.get(JAVA_INT, 0);
        return 0;
    }

    static int write(Mem m, int instance, int session, byte[] data, int option) throws Throwable {
        if (data == null || data.length == 0 || data.length > m.bytes.byteSize()) return zvJniConnect.ERR_BRIDGE;
        MemorySegment.copy(data, 0, m.bytes, JAVA_BYTE, 0, data.length);
        return (int) Lib.WRITE.invokeExact(instance, session, m.bytes, data.length, option);
    }

    static int writeArena(int instance, int session, byte[] data, int option) throws Throwable {
        if (data == null || data.length == 0) return zvJniConnect.ERR_BRIDGE;
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buf = arena.allocateFrom(JAVA_BYTE, data);
            return (int) Lib.WRITE.invokeExact(instance, session, buf, data.length, option);
        }
    }

    static int read(Mem m, int instance, int session, int size, zvJniConnect.OutRead out) throws Throwable {
        if (size <= 0 || size > m.bytes.byteSize()) return zvJniConnect.ERR_BRIDGE;
        m.third.set(JAVA_INT, 0, zvJniConnect.DEFAULT_PRIO);
        int n = (int) Lib.READ.invokeExact(instance, session, m.bytes, size, m.third);
        if (n <= 0) return n;
        byte[] buf = new byte[Math.min(n, size)];
        MemorySegment.copy(m.bytes, JAVA_BYTE, 0, buf, 0, buf.length);
        out.byBuf = buf;
        out.iPrio = m.third.get(JAVA_INT, 0);
        return buf.length;
    }

    static int readArena(int instance, int session, int size, zvJniConnect.OutRead out) throws Throwable {
        if (size <= 0) return zvJniConnect.ERR_BRIDGE;
        try (Arena arena = Arena.ofConfined()) {
            MemorySegment buf = arena.allocate(size);
            MemorySegment prio = arena.allocateFrom(JAVA_INT, zvJniConnect.DEFAULT_PRIO);
            int n = (int) Lib.READ.invokeExact(instance, session, buf, size, prio);
            if (n <= 0) return n;
            out.byBuf = buf.asSlice(0, Math.min(n, size)).toArray(JAVA_BYTE);
            out.iPrio = prio.get(JAVA_INT, 0);
            return out.byBuf.length;
        }
    }

    static int lanScanResult(Mem m, int instance, zvJniConnect.OutLanScanResult out) throws Throwable {
        int n = (int) Lib.LAN_SCAN_RESULT.invokeExact(instance, m.records, Records.SCAN_MAX);
        if (n < 0) return n;
        n = Math.min(n, Records.SCAN_MAX);
        out.Result = Records.scanItems(n, m.records::getString);
        return n;
    }
}
