package com.zelvane.connect.bench;

import com.sun.jna.Memory;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;
import com.zelvane.connect.zvJniConnect;
import org.openjdk.jmh.annotations.Scope;
import org.openjdk.jmh.annotations.State;

/**
 * The library's operations as a competent JNA user calls them: direct mapping, one native buffer per thread reused
 * for out-ints, records and bytes, out-object fields set in Java with the bridge's defaults and rules.
 */
public final class JnaLib {
    private JnaLib() {
    }

    /** The library, bound on first use from the path in {@code zv.bench.connlib}. */
    static final class Lib {
        static {
            Native.register(Lib.class, NativeLibrary.getInstance(System.getProperty("zv.bench.connlib")));
        }

        static native int zvcSetConfig(String text);
        static native int zvcConnected(int instance, int session);
        static native int zvcEvent(int instance, Pointer event, Pointer session, Pointer prio, int wait);
        static native int zvcVersion(Pointer buf, int size);
        static native int zvcInfo(int instance, int session, Pointer info);
        static native int zvcWrite(int instance, int session, Pointer data, int size, int option);
        static native int zvcRead(int instance, int session, Pointer buf, int size, Pointer prio);
        static native int zvcLanScanResult(int instance, Pointer records, int count);
        static native int zvcServerReply(int instance, Pointer buf, int size, Pointer param);
        static native int zvcPeerFwdStatUsed(int instance, Pointer sendSpeed, Pointer sendBytes, Pointer recvSpeed,
                Pointer recvBytes);
    }


    /** One thread's native memory: out-ints, a record area and a buffer for the largest transfer. */
    @State(Scope.Thread)
    public static class Mem {
        final Memory ints = new Memory(16);
        final Pointer session = ints.share(4), prio = ints.share(8), fourth = ints.share(12);
        final Memory records = new Memory((long) Records.SCAN_RECORD * Records.SCAN_MAX);
        final Memory bytes = new Memory(1 << 20);
    }

    static int setConfig(String config) {
        if (config == null) return zvJniConnect.ERR_BRIDGE;
        int r = Lib.zvcSetConfig(config);
        if (r == 0) RecvPrioSwitch.search(config);
        return r;
    }

    static int connected(int instance, int session) {
        return Lib.zvcConnected(instance, session);
    }

    static int event(Mem m, int instance, int wait, zvJniConnect.OutEvent out) {
        m.ints.setInt(8, zvJniConnect.DEFAULT_PRIO);
        int r = Lib.zvcEvent(instance, m.ints, m.session, m.prio, wait);
        if (r != 0) return r;
        out.iEventNow = m.ints.getInt(0);
        out.iSessNow = m.ints.getInt(4);
        out.iPrio = m.ints.getInt(8);
        return 0;
    }

    static String version(Mem m) {
        m.records.setByte(0, (byte) 0);
        Lib.zvcVersion(m.records, Records.TEXT_BUF);
        return m.records.getString(0);
    }

    static int info(Mem m, int instance, int session, zvJniConnect.OutInfo out) {
        m.records.setMemory(0, Records.INFO_SIZE, (byte) 0);
        int r = Lib.zvcInfo(instance, session, m.records);
        if (r != 0) return r;
        out.sPeerID = m.records.getString(0);
        out.sAddrPub = m.records.getString(Records.INFO_ADDR_PUB);
        out.sAddrPriv = m.records.getString(Records.INFO_ADDR_PRIV);
        out.sListenID = m.records.getString(Records.INFO_LISTEN);
        out.iCnntType = m.records.getInt(Records.INFO_TYPE);
        return 0;
    }

    static int serverReply(Mem m, int instance, zvJniConnect.OutServerReply out) {
        m.records.setMemory(0, Records.REPLY_BUF, (byte) 0);
        m.ints.setInt(0, 0);
        int r = Lib.zvcServerReply(instance, m.records, Records.REPLY_BUF, m.ints);
        if (r != 0) return r;
        out.sData = m.records.getString(0);
        out.iParam = m.ints.getInt(0);
        return 0;
    }

    static int peerFwdStatUsed(Mem m, int instance, zvJniConnect.OutPeerFwdStatUsed out) {
        m.ints.setMemory(0, 16, (byte) 0);
        int r = Lib.zvcPeerFwdStatUsed(instance, m.ints, m.session, m.prio, m.fourth);
        if (r != 0) return r;
        out.iSendSpeed = m.ints.getInt(0);
        out.iSendByteCount = m.ints.getInt(4);
        out.iRecvSpeed = m.ints.getInt(8);
        out.iRecvByteCount = m.ints.getInt(12);
        return 0;
    }

    static int write(Mem m, int instance, int session, byte[] data, int option) {
        if (data == null || data.length == 0) return zvJniConnect.ERR_BRIDGE;
        m.bytes.write(0, data, 0, data.length);
        return Lib.zvcWrite(instance, session, m.bytes, data.length, option);
    }

    static int read(Mem m, int instance, int session, int size, zvJniConnect.OutRead out) {
        if (size <= 0 || size > m.bytes.size()) return zvJniConnect.ERR_BRIDGE;
        m.ints.setInt(8, zvJniConnect.DEFAULT_PRIO);
        int n = Lib.zvcRead(instance, session, m.bytes, size, m.prio);
        if (n <= 0) return n;
        byte[] buf = new byte[Math.min(n, size)];
        m.bytes.read(0, buf, 0, buf.length);
        out.byBuf = buf;
        out.iPrio = m.ints.getInt(8);
        return buf.length;
    }

    static int lanScanResult(Mem m, int instance, zvJniConnect.OutLanScanResult out) {
        int n = Lib.zvcLanScanResult(instance, m.records, Records.SCAN_MAX);
        if (n < 0) return n;
        n = Math.min(n, Records.SCAN_MAX);
        out.Result = Records.scanItems(n, m.records::getString);
        return n;
    }
}
