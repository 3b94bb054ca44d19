package com.zelvane.connect.bench;

/**
 * The floors the bridge is measured against, in a bench-only native module. For each Java signature of the bridge an
 * empty native method ({@code e…}); for each bridge method the same plus its one library call with fixed arguments
 * ({@code lib…}); for each method that converts anything the library call plus exactly the JNI calls the method must
 * make, written straight, with no helper ({@code req…}); a blank static native method; and one allocation plus
 * one {@code memcpy}.
 */
public final class Floors {
    static {
        System.loadLibrary("zvBenchFloors");
    }

    // ---- empty, one per Java signature of the bridge ------------------------------------------------------------
    public native int eS(String s);
    public native int eInit(int o, String s1, String s2, String s3, String s4, String s5, int i1, int i2, int i3,
            int i4, int i5, int i6, int i7, int i8);
    public native int eI(int a);
    public native int eII(int a, int b);
    public native String eV();
    public native String eIs(int a);
    public native int eIS(int a, String s);
    public native int eIIO(int a, int b, Object o);
    public native int eIIBI(int a, int b, byte[] d, int c);
    public native int eIIIO(int a, int b, int c, Object o);
    public native int eIII(int a, int b, int c);
    public native int eISI(int a, String s, int b);
    public native int eIO(int a, Object o);
    public native int eIIIIIS(int a, int b, int c, int d, int e, String s);

    // ---- empty plus the library call -------------------------------------------------------------------------------
    public native int libSetConfig(String s);
    public native int libInitialize(int o, String s1, String s2, String s3, String s4, String s5, int i1, int i2,
            int i3, int i4, int i5, int i6, int i7, int i8);
    public native int libCleanup(int a);
    public native int libLoginNow(int a, int b);
    public native String libVersion();
    public native String libSelf(int a);
    public native int libOpen(int a, String s);
    public native int libClose(int a, int b);
    public native int libConnected(int a, int b);
    public native int libEvent(int a, int b, Object o);
    public native int libInfo(int a, int b, Object o);
    public native int libWrite(int a, int b, byte[] d, int c);
    public native int libRead(int a, int b, int size, Object o);
    public native int libPeek(int a, int b, Object o);
    public native int libPend(int a, int b, int c);
    public native int libServerRequest(int a, String s, int b);
    public native int libServerReply(int a, Object o);
    public native int libServerNotify(int a, Object o);
    public native int libLanScanStart(int a);
    public native int libLanScanResult(int a, Object o);
    public native int libPeerFwdStatus(int a, Object o);
    public native int libPeerFwdStatistic(int a, Object o);
    public native int libPeerFwdStatUsed(int a, Object o);
    public native int libPeerFwdCfg(int a, int b, int c, int d, int e, String s);

    // ---- the library call plus exactly the required JNI calls -------------------------------------------------------
    public native int reqSetConfig(String s);
    public native int reqInitialize(int o, String s1, String s2, String s3, String s4, String s5, int i1, int i2,
            int i3, int i4, int i5, int i6, int i7, int i8);
    public native String reqVersion();
    public native String reqSelf(int a);
    public native int reqOpen(int a, String s);
    public native int reqEvent(int a, int b, Object o);
    public native int reqInfo(int a, int b, Object o);
    public native int reqWrite(int a, int b, byte[] d, int c);
    public native int reqRead(int a, int b, int size, Object o);
    public native int reqPeek(int a, int b, Object o);
    public native int reqServerRequest(int a, String s, int b);
    public native int reqServerReply(int a, Object o);
    public native int reqServerNotify(int a, Object o);
    public native int reqLanScanResult(int a, Object o);
    public native int reqPeerFwdStatus(int a, Object o);
    public native int reqPeerFwdStatistic(int a, Object o);
    public native int reqPeerFwdStatUsed(int a, Object o);
    public native int reqPeerFwdCfg(int a, int b, int c, int d, int e, String s);

    // ---- the VM's own overhead ---------------------------------------------------------------------------------
    /** A static native method with no arguments and nothing in it. */
    public static native void blank();

    /** One allocation of {@code size} bytes, one memcpy into it, one free. */
    public native int memcpy(int size);

    /** Bytes of the static source behind {@link #memcpy}; sizes above it are refused. */
    public static final int MEMCPY_MAX = 1 << 20;
}
