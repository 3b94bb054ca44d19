package com.zelvane.connect.bench;

import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.zelvane.connect.zvJniConnect;
import java.util.Arrays;
import java.util.List;

/**
 * The same library operations as a user would call them through JNA's direct mapping: out-ints as one-element int
 * arrays, texts as byte arrays, out-object fields set in Java, with the bridge's defaults and rules.
 */
final class Jna {
    private Jna() {
    }

    /** The library, bound on first use by its path (the property the harness sets). */
    static final class Lib {
        static {
            Native.register(Lib.class, NativeLibrary.getInstance(System.getProperty("zv.bench.connlib")));
        }

        static native int zvcConnected(int instance, int session);
        static native int zvcEvent(int instance, int[] event, int[] session, int[] prio, int wait);
        static native int zvcVersion(byte[] buf, int size);
        static native int zvcWrite(int instance, int session, byte[] data, int size, int option);
        static native int zvcRead(int instance, int session, byte[] buf, int size, int[] prio);
    }

    static int event(int instance, int wait, zvJniConnect.OutEvent out) {
        int[] event = {0}, session = {0}, prio = {zvJniConnect.DEFAULT_PRIO};
        int r = Lib.zvcEvent(instance, event, session, prio, wait);
        if (r != 0) return r;
        out.iEventNow = event[0];
        out.iSessNow = session[0];
        out.iPrio = prio[0];
        return 0;
    }

    static String version() {
        byte[] buf = new byte[128];
        Lib.zvcVersion(buf, buf.length);
        return Native.toString(buf);
    }

    static int write(int instance, int session, byte[] data, int option) {
        if (data == null || data.length == 0) return zvJniConnect.ERR_BRIDGE;
        return Lib.zvcWrite(instance, session, data, data.length, option);
    }

    static int read(int instance, int session, int size, zvJniConnect.OutRead out) {
        if (size <= 0) return zvJniConnect.ERR_BRIDGE;
        byte[] buf = new byte[size];
        int[] prio = {zvJniConnect.DEFAULT_PRIO};
        int n = Lib.zvcRead(instance, session, buf, size, prio);
        if (n <= 0) return n;
        out.byBuf = n == size ? buf : Arrays.copyOf(buf, n);
        out.iPrio = prio[0];
        return n;
    }

    static void cases(List<Case> out) {
        String k = Case.JNA;
        zvJniConnect.OutEvent ev = new zvJniConnect.OutEvent();
        out.add(new Case(k, "jniConnected", "jniConnected", 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += Lib.zvcConnected(1, 2); return s; }));
        out.add(new Case(k, "jniEvent", "jniEvent", 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += event(1, 0, ev) + ev.iPrio; return s; }));
        out.add(new Case(k, "jniVersion", "jniVersion", 0, n -> { long s = 0; for (int i = 0; i < n; i++) s += version().length(); return s; }));
        for (int size : Cases.SIZES) {
            String w = "jniWrite@" + size, r = "jniRead@" + size;
            byte[] d = Cases.payload(size);
            zvJniConnect.OutRead rd = new zvJniConnect.OutRead();
            out.add(new Case(k, w, w, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += write(1, 2, d, 0); return s; }));
            out.add(new Case(k, r, r, size, n -> { long s = 0; for (int i = 0; i < n; i++) s += read(1, 2, size, rd) + rd.byBuf.length; return s; }));
        }
    }
}
